// The English texts of the mails that the program writes and the service files. The program
// sends them in its user's language; the service puts each into its recipient's language. Both
// translate them from the native-strings tables of web/translations.
#pragma once

namespace rules::mailtext {

// The mix, to every person of the production; the name stands between the two.
inline constexpr char const* kMixAvailable =
    "A production audio mix is newly available, ready for your use. Production name: ";
// Follows the production name that comes after kMixAvailable. Neither mix text is in
// kNotificationTexts.
inline constexpr char const* kMixCollect =
    "Go to the Quillora app MORE tab and select the 'Play Production Mix' button to collect it.";

// A role's recording, to the director.
inline constexpr char const* kRecordingAvailable =
    "A recording is newly available. Production, Character and Scenes: ";
// Completes the sentence begun by kRecordingAvailable once the production, character and scenes
// follow. Like the mix texts, both recording texts are left out of kNotificationTexts.
inline constexpr char const* kRecordingCollect = "Go to the Quillora app MORE tab to collect it.";

// The invitation to a production.
inline constexpr char const* kInvitationWelcome =
    "<br /> As a cast or crew member for this production, you are encouraged to use the Quillora app to "
    "massively help your pre-rehearsal preparation.";
// Like every invitation text, this begins with an HTML line break, so each part starts on a line
// of its own when the mail is shown as HTML. This part is addressed to actors.
inline constexpr char const* kInvitationActor =
    "<br /> Quillora's audio plays back all the spoken lines, minus your own, for you to practise cueing "
    "your lines outside of the stress of the rehearsal situation";
// The part for a principal, about recording the lines of the characters they were appointed to.
inline constexpr char const* kInvitationPrincipal =
    "<br /> In the Quillora app, you will be asked to record the lines from the script for the characters "
    "for which you have been appointed principal.";
// The part for a stage manager, about recording the stage directions and the sound, lighting and
// props cues.
inline constexpr char const* kInvitationStageManager =
    "<br /> As appointed stage manager for this production, you will be asked to record the stage "
    "directions, sound, lighting and props cues from the script, using the Quillora app.";
// Points to the web site without giving its address.
inline constexpr char const* kInvitationInstall =
    "<br /> If you have not yet installed Quillora, you can download it from the web site.";
// Ends with " : ", after which the production code beginning with 'P' and the crew code beginning
// with 'C' are expected. Two line breaks in a row leave a blank line before the installation
// steps.
inline constexpr char const* kInvitationCodes =
    "<br /> The app is free to use and full instructions are provided in the app and on the web site. "
    "<br /> <br />After installation and registration, select 'Get Jobs' then 'Register For Job' and you "
    "can enter the following two codes, the production code beginning with 'P', and the crew code "
    "beginning with 'C', to retrieve the production details : ";

// The changes of a committed production, to every person already invited.
inline constexpr char const* kChanges = "There have been changes to the production: ";
// Each change text begins with a space, so it can follow kChanges or another change text directly.
// The new name comes after this one.
inline constexpr char const* kChangedName = " The production now has a new name: ";
inline constexpr char const* kChangedWriter = " The name of the writer has changed: ";
inline constexpr char const* kChangedBook = " The book has changed: ";
// This text and the next are each followed by a list of characters.
inline constexpr char const* kCharactersAdded = " Characters added: ";
inline constexpr char const* kCharactersRemoved = " Characters removed: ";
// This text and the next are each followed by the people who joined or left.
inline constexpr char const* kPersonnelJoined = " New personnel recently joined the production: ";
inline constexpr char const* kPersonnelLeft = " Personnel recently left the production: ";
// Followed by the crew whose roles changed, while the next text is followed by the actors whose
// roles changed.
inline constexpr char const* kCrewChanged = " The following crew now have changed roles: ";
inline constexpr char const* kActorsChanged = " The following actors now have role changes: ";
inline constexpr char const* kScenesChanged = " The scenes have been changed: ";
// Has no leading space, unlike the change texts, and tells the person to update the job before
// doing any further work in the app.
inline constexpr char const* kUpdateJob =
    "IMPORTANT: In the Quillora, More tab, press Change Job, then Update Job, to update the current acting "
    "job information before carrying out any extra work using the app";

// A reminder of a role's recording, to its principal.
inline constexpr char const* kReminder = "A script recording is required from you for the following role: ";
// The second sentence of a reminder, following the role named after kReminder.
inline constexpr char const* kReminderHow =
    "Please use Quillora to create and send the recording to the Director.";
// The label for the production's name. It is the last entry of kNotificationTexts.
inline constexpr char const* kReminderProduction = "Production Name: ";

// Every text a notification may hold.
inline constexpr char const* const kNotificationTexts[] = {kInvitationWelcome,
                                                           kInvitationActor,
                                                           kInvitationPrincipal,
                                                           kInvitationStageManager,
                                                           kInvitationInstall,
                                                           kInvitationCodes,
                                                           kChanges,
                                                           kChangedName,
                                                           kChangedWriter,
                                                           kChangedBook,
                                                           kCharactersAdded,
                                                           kCharactersRemoved,
                                                           kPersonnelJoined,
                                                           kPersonnelLeft,
                                                           kCrewChanged,
                                                           kActorsChanged,
                                                           kScenesChanged,
                                                           kUpdateJob,
                                                           kReminder,
                                                           kReminderHow,
                                                           kReminderProduction};

} // namespace rules::mailtext
