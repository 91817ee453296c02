// The service's copy of the open production taken on this computer: it becomes the committed
// copy, and what this computer changed since its own committed copy is made again on it.
#include <memory>
#include <string>

#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

PersonnelEntry const* PersonIn(ProductionRecord const& record, String const& name)
{
    int const at = record.Personnel.Find(name);
    return at < 0 ? nullptr : &record.Personnel.ValueAt(static_cast<size_t>(at));
}

// The role of the character as "p", "u", "a", or "" for none.
char16_t const* RoleOf(PersonnelEntry const& person, String const& character)
{
    int const at = person.Roles.Find(character);
    if (at < 0)
        return u"";
    ActingRole const& role = person.Roles.ValueAt(static_cast<size_t>(at));
    return role.Principal ? u"p" : role.Understudy ? u"u" : u"a";
}

// The person's changes from before (a newcomer's from nobody) made on the service's entry.
void ApplyPersonChanges(PersonnelEntry const& local, PersonnelEntry const& before, PersonnelEntry& merged,
                        ZEP::VArray<String> const& characters)
{
    if (local.Email.AsLower() != before.Email.AsLower())
        merged.Email = local.Email;
    for (auto const& crew : PersonnelEntry::kCrewFlags)
        if (local.*crew.flag != before.*crew.flag)
            merged.*crew.flag = local.*crew.flag;
    ZEP::VArray<String> roles;
    for (auto const* person : {&local, &before})
        for (size_t i = 0; i < person->Roles.Size(); ++i)
            if (roles.Find(person->Roles.KeyAt(i)) < 0)
                roles.AddWithSort(person->Roles.KeyAt(i));
    for (size_t i = 0; i < roles.Size(); ++i) {
        String const kind = RoleOf(local, roles[i]);
        if (kind == RoleOf(before, roles[i]))
            continue;
        if (kind.IsEmpty())
            merged.RemoveActingRole(roles[i]);
        else if (characters.Find(roles[i]) >= 0)
            merged.SetActingRole(roles[i], kind == u"p", kind == u"u");
    }
}

// The scenes of the service with those this computer removed taken out and those it added put in
// after the scene they follow here.
void MergeScenes(ProductionRecord const& base, ProductionRecord const& local, ProductionRecord& merged)
{
    if (local.Scenes == base.Scenes)
        return;
    if (merged.Scenes == base.Scenes) {
        merged.Scenes = local.Scenes;
        return;
    }
    for (size_t i = 0; i < base.Scenes.Size(); ++i)
        if (local.Scenes.Find(base.Scenes[i]) < 0)
            if (int const at = merged.Scenes.Find(base.Scenes[i]); at >= 0)
                merged.RemoveSceneAt(static_cast<size_t>(at));
    for (size_t i = 0; i < local.Scenes.Size(); ++i) {
        String const& scene = local.Scenes[i];
        if (base.Scenes.Find(scene) >= 0 || merged.Scenes.Find(scene) >= 0)
            continue;
        int const after = i == 0 ? -1 : merged.Scenes.Find(local.Scenes[i - 1]);
        merged.InsertSceneAt(scene,
                             i == 0          ? 0
                                 : after < 0 ? merged.Scenes.Size()
                                             : static_cast<size_t>(after) + 1);
    }
}

} // namespace

ProductionRecord ProductionStore::MergeChanges(ProductionRecord const& base, ProductionRecord const& local,
                                               ProductionRecord const& service)
{
    ProductionRecord merged = service;
    if (local.Name != base.Name)
        merged.Name = local.Name;
    if (local.Writer != base.Writer)
        merged.Writer = local.Writer;
    if (local.Book != base.Book)
        merged.Book = local.Book;

    for (size_t i = 0; i < local.Characters.Size(); ++i)
        if (base.Characters.Find(local.Characters[i]) < 0 && merged.Characters.Find(local.Characters[i]) < 0)
            merged.Characters.AddWithSort(local.Characters[i]);
    for (size_t i = 0; i < base.Characters.Size(); ++i) {
        String const& character = base.Characters[i];
        int const at = merged.Characters.Find(character);
        if (local.Characters.Find(character) >= 0 || at < 0)
            continue;
        merged.Characters.Remove(static_cast<size_t>(at));
        for (size_t p = 0; p < merged.Personnel.Size(); ++p)
            merged.Personnel.ValueAt(p).RemoveActingRole(character);
    }

    for (size_t i = 0; i < base.Personnel.Size(); ++i) {
        String const& name = base.Personnel.KeyAt(i);
        if (!PersonIn(local, name))
            if (int const at = merged.Personnel.Find(name); at >= 0)
                merged.Personnel.RemoveAt(static_cast<size_t>(at));
    }
    PersonnelEntry const nobody;
    for (size_t i = 0; i < local.Personnel.Size(); ++i) {
        PersonnelEntry const& person = local.Personnel.ValueAt(i);
        PersonnelEntry const* before = PersonIn(base, person.Name);
        int at = merged.Personnel.Find(person.Name);
        // One the service removed since stays removed unless this computer added them.
        if (at < 0 && before)
            continue;
        if (at < 0) {
            merged.AddPerson(person.Name, person.Email);
            at = merged.Personnel.Find(person.Name);
        }
        ApplyPersonChanges(person, before ? *before : nobody,
                           merged.Personnel.ValueAt(static_cast<size_t>(at)), merged.Characters);
    }
    MergeScenes(base, local, merged);
    return merged;
}

ErrorInfo* ProductionStore::TakeServiceCopy(bool always, bool& taken)
{
    taken = false;
    if (!currentProduction || currentProduction->ProductionCode.IsEmpty())
        return ZEP::MakeError(String(u"No committed production is open"));
    ProductionRecord& local = *currentProduction;
    ZEP::SoapHandle request = MakeServiceRequest(endpoint::kGetProduction,
                                                 {{u"Rg", userEmail},
                                                  {u"DeviceID", deviceCode},
                                                  {u"OriginalName", local.OriginalName},
                                                  {u"ProductionCode", local.ProductionCode}});
    if (ErrorInfo* error = SendServiceRequest(app, request)) {
        String const text = FailedRequestText(request, *error, NoAnswerText(app));
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(text);
    }
    ZEP::XML const& reply = *request.GetItem();
    ProductionRecord service;
    if (ErrorInfo* error = ReadProductionRecord(reply, service))
        return error;

    // Without the committed copy, nothing tells this computer's changes from the commits made
    // elsewhere: its production file is kept beside the service's copy instead.
    ProductionRecord base;
    ZEP::XML committed;
    ErrorInfo* unread = committed.ReadFile(committedXmlPath);
    if (!unread)
        unread = ReadProductionRecord(committed, base);
    if (!always && BaseVersion(local) == BaseVersion(service)) {
        delete unread;
        return nullptr;
    }
    if (unread) {
        ZEP::LogAndResetError(unread);
        String const kept = productionXmlPath + u".kept";
        if (ErrorInfo* error = ZEP::ReplaceFile(kept, ReadFileBytes(productionXmlPath)))
            return error;
        base = local;
        Screens().AskBox(ZEP::NATIVE(u"This computer holds no committed copy of the production to tell its "
                                     u"changes from those made elsewhere. Its copy is kept as:") +
                             u"\n" + kept,
                         true);
    }

    ProductionRecord merged = MergeChanges(base, local, service);
    if (ErrorInfo* error = reply.Write(committedXmlPath))
        return error;
    String const name = merged.Name;
    merged.Name = local.Name;
    local = merged;
    taken = true;
    if (name != local.Name) {
        RenameProduction(local, name);
        return nullptr;
    }
    return WriteProductionXml();
}
