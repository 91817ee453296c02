// The interface language table: the texts each language needs before its translations are
// there, the recognition of a language from the label of the button that chose it, and a request
// of the service whose failure is told in those words.
#include "app/BuiltInAddresses.h"
#include "app/TessaryApp.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/Encodings.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using ZEP::String;

namespace {

// One interface language's built-in texts; names follows the order of kEnglishNames.
struct Row {
    char const* language;
    // Its code in a page's lang attribute.
    char const* code;
    // Names of Dutch, English, French, German, Italian and Spanish in this language.
    char const* names[6];
    // Shown when the service refuses an entered code.
    char const* codeProblem;
    // Returned by NoAnswer when the service host is not a loopback service port.
    char const* connectionProblem;
    // Returned by NoAnswer for a loopback service; an empty text there falls back to
    // localservice::kNotRunning.
    char const* localServiceDown;
    char const* pleaseWait;
    // The three sentences of the e-mail that carries a device code.
    char const* mailTexts[3];
    // %1 is the setting's name and %2 the refused value; the first is for a host setting, the
    // second for a yes/no setting.
    char const* settingRefusals[2];
    char const* ok;
    char const* helpAt;
};

// Keys of every record's name map, in the order of Row::names.
char const* const kEnglishNames[6] = {"Dutch", "English", "French", "German", "Italian", "Spanish"};

// Row order decides which row LocaleLanguage returns for a code and which record LanguageFromLabel
// finds first for a name.
Row const kRows[] = {
    {"Dutch",
     "nl",
     {"Nederlands", "Engels", "Frans", "Duits", "Italiaans", "Spaans"},
     "Probleem met de ingevoerde code. De dienst heeft hem niet aanvaard: controleer of het de code uit "
     "de laatste e-mail is en of u hem goed hebt getypt, of vraag een nieuwe aan.",
     "Er was een probleem. Controleer uw internetverbinding. (6)",
     "De lokale Quillora-dienst antwoordt niet: hij draait niet. Start Quillora met ./run.sh, "
     "dat de lokale dienst start, en probeer het opnieuw.",
     "Even geduld a.u.b. . . . ",
     {"Hier is de code die u invoert op de apparaatcodepagina van de app: ",
      "Voer hem in op het apparaat waarvoor u de app hebt geregistreerd.",
      "Als u zich niet bij Quillora wilde registreren, verwijder en negeer deze e-mail dan."},
     {"De instelling \"%1\" moet een hostnaam of adres zijn, eventueel met \":poort\", niet \"%2\".",
      "De instelling \"%1\" moet \"yes\" of \"no\" zijn, niet \"%2\"."},
     "OK",
     "Info en hulp op: "},
    {"English",
     "en",
     {"Dutch", "English", "French", "German", "Italian", "Spanish"},
     "Problem with the entered code. The service did not accept it: please check that it is the code of "
     "the latest e-mail, typed correctly, or request another.",
     "There was a problem. Please check your Internet connection. (6)",
     "The local Quillora service does not answer: it is not running. Start Quillora with "
     "./run.sh, which starts the local service, then try again.",
     "Please wait . . . ",
     {"Here is the code to enter in the device code screen of the app: ",
      "Please ensure it is entered on the device for which you registered the app.",
      "If you did not request to register on Quillora, then please delete and ignore this email."},
     {BuiltInAddresses::kHostRefusal, BuiltInAddresses::kHttpsRefusal},
     "OK",
     "Info and help at: "},
    {"French",
     "fr",
     {"Néerlandais", "Anglais", "Français", "Allemand", "Italien", "Espagnol"},
     "Problème avec le code saisi. Le service ne l'a pas accepté : vérifiez qu'il s'agit du code du "
     "dernier e-mail, bien saisi, ou demandez-en un autre.",
     "Il y avait un problème. Veuillez vérifier votre connexion Internet. (6)",
     "Le service local Quillora ne répond pas : il n'est pas lancé. Lancez Quillora avec "
     "./run.sh, qui lance le service local, puis réessayez.",
     "Veuillez patienter . . . ",
     {"Voici le code à saisir sur la page du code de l'appareil de l'application : ",
      "Veuillez le saisir sur l'appareil pour lequel vous avez enregistré l'application.",
      "Si vous n'avez pas demandé à vous inscrire à Quillora, veuillez supprimer et ignorer cet e-mail."},
     {"Le réglage \"%1\" doit être un nom d'hôte ou une adresse, suivi éventuellement de \":port\", et non "
      "\"%2\".",
      "Le réglage \"%1\" doit valoir \"yes\" ou \"no\", et non \"%2\"."},
     "OK",
     "Infos et aide : "},
    {"German",
     "de",
     {"Niederländisch", "Englisch", "Französisch", "Deutsch", "Italienisch", "Spanisch"},
     "Problem mit dem eingegebenen Code. Der Dienst hat ihn nicht angenommen: Prüfen Sie, ob es der "
     "Code aus der letzten E-Mail ist und ob er richtig eingegeben wurde, oder fordern Sie einen neuen an.",
     "Es ist ein Problem aufgetreten. Bitte prüfen Sie Ihre Internetverbindung. (6)",
     "Der lokale Quillora-Dienst antwortet nicht: Er läuft nicht. Starten Sie Quillora mit "
     "./run.sh, das den lokalen Dienst startet, und versuchen Sie es dann erneut.",
     "Bitte warten . . . ",
     {"Hier ist der Code, den Sie auf der Gerätecode-Seite der App eingeben: ",
      "Bitte geben Sie ihn auf dem Gerät ein, für das Sie die App registriert haben.",
      "Wenn Sie keine Registrierung bei Quillora angefordert haben, löschen und ignorieren Sie bitte "
      "diese E-Mail."},
     {"Die Einstellung \"%1\" muss ein Hostname oder eine Adresse sein, wahlweise mit \":Port\", nicht "
      "\"%2\".",
      "Die Einstellung \"%1\" muss \"yes\" oder \"no\" lauten, nicht \"%2\"."},
     "OK",
     "Info und Hilfe unter: "},
    {"Italian",
     "it",
     {"Olandese", "Inglese", "Francese", "Tedesco", "Italiano", "Spagnolo"},
     "Problema con il codice inserito. Il servizio non l'ha accettato: controlla che sia il codice "
     "dell'ultima email, digitato correttamente, o richiedine un altro.",
     "C'era un problema. Controlla la tua connessione Internet. (6)",
     "Il servizio locale di Quillora non risponde: non è in esecuzione. Avvia Quillora con "
     "./run.sh, che avvia il servizio locale, poi riprova.",
     "Attendi prego . . . ",
     {"Ecco il codice da inserire nella pagina del codice del dispositivo dell'app: ",
      "Assicurati di inserirlo sul dispositivo per il quale hai registrato l'app.",
      "Se non hai chiesto di registrarti a Quillora, elimina e ignora questa e-mail."},
     {"L'impostazione \"%1\" deve essere un nome host o un indirizzo, con un eventuale \":porta\", non "
      "\"%2\".",
      "L'impostazione \"%1\" deve valere \"yes\" o \"no\", non \"%2\"."},
     "OK",
     "Info e aiuto su: "},
    {"Spanish",
     "es",
     {"holandés", "inglés", "francés", "alemán", "italiano", "español"},
     "Hubo un problema con el código. El servicio no lo aceptó: comprueba que es el código del último "
     "correo, bien escrito, o pide otro.",
     "Hubo un problema. Por favor, comprueba tu conexión a Internet. (6)",
     "El servicio local de Quillora no responde: no está en marcha. Inicie Quillora con "
     "./run.sh, que inicia el servicio local, y vuelva a intentarlo.",
     "Por favor, espera . . . ",
     {"Aquí está el código para ingresar en la pantalla de código del dispositivo de la aplicación : ",
      "Por favor, asegúrese de que se introduce en el dispositivo para el que registró la aplicación.",
      "Si no pidió registrarse en Quillora, entonces por favor borre e ignore este correo electrónico."},
     {"El ajuste \"%1\" debe ser un nombre de host o una dirección, con un \":puerto\" opcional, no \"%2\".",
      "El ajuste \"%1\" debe ser \"yes\" o \"no\", no \"%2\"."},
     "Aceptar",
     "Información y ayuda en: "},
};

} // namespace

String LanguageRecord::Decode(char const* utf8) { return ZEP::DecodeFromUTF8(utf8, false); }

// Clears and rebuilds the table, keyed by each row's English language name.
void TessaryApp::FillLanguageTable(ZEP::Map<LanguageRecord, String>& table)
{
    table.RemoveAll();
    for (Row const& row : kRows) {
        LanguageRecord record;
        // Shared, so copies of a record use the same name map.
        record.names = std::make_shared<LanguageRecord::NameMap>("englishNameMap");
        record.names->SetCapacityIncrease(61);
        for (int i = 0; i < 6; ++i)
            record.names->Add(ZEP::FromStdUTF8(kEnglishNames[i]), row.names[i]);
        record.code = row.code;
        record.codeProblem = row.codeProblem;
        record.connectionProblem = row.connectionProblem;
        record.localServiceDown = row.localServiceDown;
        record.pleaseWait = row.pleaseWait;
        for (int i = 0; i < 3; ++i)
            record.mailTexts[i] = row.mailTexts[i];
        for (int i = 0; i < 2; ++i)
            record.settingRefusals[i] = row.settingRefusals[i];
        record.ok = row.ok;
        record.helpAt = row.helpAt;
        table.Add(ZEP::FromStdUTF8(row.language), record);
    }
}

// The reference stays tied to the table entry, or to the static record, and stays valid only while
// the table is not refilled.
LanguageRecord const& TessaryApp::LanguageTexts(String const& name) const
{
    int at = languageTable.Find(name);
    // An unknown language name falls back to English.
    if (at < 0)
        at = languageTable.Find(String(u"English"));
    if (at < 0) {
        // Returned only when the table holds no English record, for example before
        // FillLanguageTable has run.
        static LanguageRecord const none; // the table is filled at set-up
        return none;
    }
    return languageTable.ValueAt(static_cast<size_t>(at));
}

String TessaryApp::LocaleLanguage()
{
    auto variable = [](char const* name) {
        char const* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG, in that order.
    std::string locale = variable("LC_ALL");
    for (char const* next : {"LC_MESSAGES", "LANG"})
        if (locale.empty())
            locale = variable(next);
    std::vector<std::string> wanted;
    // LANGUAGE is consulted only when a locale is set and it is not "C" or "POSIX".
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
        std::string const list = variable("LANGUAGE");
        // Each colon-separated entry is tried in order before the locale itself. An empty
        // LANGUAGE, or a doubled or trailing colon, adds an empty entry, which matches no code.
        // For example, LANGUAGE "fr:de" with LANG "en_US.UTF-8" tries "fr" first and gives French.
        for (size_t from = 0; from <= list.size();) {
            size_t const colon = std::min(list.find(':', from), list.size());
            wanted.push_back(list.substr(from, colon - from));
            from = colon + 1;
        }
    }
    wanted.push_back(locale);
    // "de_AT.UTF-8", "de@euro" and "de" are German.
    for (std::string const& name : wanted) {
        // Keeps the text before the first "_", "." or "@", or the whole name if none is present;
        // matching is case-sensitive.
        std::string const code = name.substr(0, name.find_first_of("_.@"));
        for (Row const& row : kRows)
            if (code == row.code)
                return ZEP::FromStdUTF8(row.language);
    }
    // No entry matches any row's code.
    return u"English";
}

String TessaryApp::LanguageFromLabel(String label) const
{
    // The last two words: the name, or the name before "lernen".
    String last, before;
    String word;
    // Shifts the finished word into last and moves the previous last into before; empty words
    // between adjacent spaces are ignored.
    auto take = [&] {
        if (word.IsEmpty())
            return;
        before = last;
        last = word;
        word.SetEmpty();
    };
    for (size_t i = 0; i < label.Len(); ++i) {
        char16_t const c = label[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            take();
        else
            word << c;
    }
    take();
    // For example, "Englisch lernen" yields "Englisch". A label that is just "lernen" leaves last
    // empty and gives an empty result.
    if (last == u"lernen")
        last = before;
    if (last.IsEmpty())
        return String();
    // Searches every record's name map for the native name and returns its English key. The first
    // record, in table order, holding the word wins, so "Français" gives "French". The comparison
    // is case-sensitive.
    for (size_t r = 0; r < languageTable.Size(); ++r) {
        LanguageRecord::NameMap const& names = *languageTable.ValueAt(r).names;
        for (size_t n = 0; n < names.Size(); ++n)
            if (LanguageRecord::Decode(names.ValueAt(n)) == last)
                return names.KeyAt(n);
    }
    return String();
}

ZEP::ErrorInfo* TessaryApp::SendRequest(ZEP::SoapHandle const& request, String const& lead)
{
    // A request that succeeds returns nothing else.
    ZEP::ErrorInfo* error = SendServiceRequest(*this, request);
    if (!error)
        return nullptr;
    String const text = FailedRequestText(
        request, *error, NoAnswer(language),
        lead.IsEmpty() ? ZEP::NATIVE(u"The request to the Quillora service failed:") : lead);
    // The service's own error is logged and reset here; the caller gets a new error carrying only
    // the composed text.
    ZEP::LogAndResetError(error);
    return ZEP::MakeError(text);
}

String TessaryApp::NoAnswer(String const& inLanguage) const
{
    LanguageRecord const& texts = LanguageTexts(inLanguage);
    // A host that is not a loopback service port means a network problem rather than a local
    // service that is down.
    if (!LoopbackServicePort(serverHost))
        return texts.ConnectionProblem();
    String const tableText = texts.LocalServiceDown();
    return tableText.IsEmpty() ? ZEP::NATIVE(localservice::kNotRunning) : tableText;
}
