// The English texts of the mails that the program writes and the service files. The program
// sends them in its user's language; the service puts each into its recipient's language. Both
// translate them from the native-strings tables of web/translations.
#pragma once

namespace mailtext {

inline constexpr char const* kMixAvailable =
    "A production audio mix is newly available, ready for your use. Production name: ";
inline constexpr char const* kMixCollect =
    "Go to the Quillora app MORE tab and select the 'Play Production Mix' button to collect it.";
inline constexpr char const* kRecordingAvailable =
    "A recording is newly available. Production, Character and Scenes: ";
inline constexpr char const* kRecordingCollect = "Go to the Quillora app MORE tab to collect it.";

} // namespace mailtext
