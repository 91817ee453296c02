// The texts that the web-form pages look for and write, and the marks of rejected fields.
#pragma once

#include <functional>

#include "zepgen/ParsableText.h"
#include "zepgen/String.h"

namespace ZEP::webform {

inline constexpr char16_t kFieldName[] = u"name=\"";
inline constexpr char16_t kValueAttribute[] = u"value=\"";
inline constexpr char16_t kValueInsertBefore[] = u" value=\"";
inline constexpr char16_t kValueInsertAfter[] = u"\" ";
inline constexpr char16_t kTextField[] = u"type=\"text\"";
inline constexpr char16_t kPasswordField[] = u"type=\"password\"";
inline constexpr char16_t kHiddenField[] = u"type=\"hidden\"";
inline constexpr char16_t kTimeField[] = u"type=\"time\"";
inline constexpr char16_t kCheckBox[] = u"type=\"checkbox\"";
inline constexpr char16_t kRadioButton[] = u"type=\"radio\"";
inline constexpr char16_t kSelectField[] = u"select name=\"";
inline constexpr char16_t kPlainOption[] = u"<option>";
inline constexpr char16_t kSelectedPlainOption[] = u"<option selected>";
inline constexpr char16_t kValuedOption[] = u"<option value=\"";
inline constexpr char16_t kSelectedValuedOption[] = u"<option selected value=\"";
inline constexpr char16_t kSelectEnd[] = u"</select>";
inline constexpr char16_t kTextAreaStart[] = u"<textarea";
inline constexpr char16_t kTextAreaEnd[] = u"</textarea>";
inline constexpr char16_t kTick[] = u" CHECKED ";
inline constexpr char16_t kSubmitButton[] = u"type=\"submit\"";
inline constexpr char16_t kOtherButton[] = u"type=\"button\"";
inline constexpr char16_t kDisabledSubmit[] = u"\tdisabled=\"disabled\" ";
inline constexpr char16_t kDisabledButton[] = u" disabled ";
inline constexpr char16_t kRemovedButton[] = u"<p></p>";
inline constexpr char16_t kMarkStart[] = u"<font color=\"";
inline constexpr char16_t kMarkMiddle[] = u"\">";
inline constexpr char16_t kMarkEnd[] = u" </font ><br /><br />";
inline constexpr char16_t kErrorBlockStart[] = u"<br /><div id=\"webformerror\"><p style=\"color:";
inline constexpr char16_t kErrorBlockMiddle[] = u";\">";
inline constexpr char16_t kErrorBlockEnd[] = u"</p></div>";
inline constexpr char16_t kErrorBlockLine[] = u"<div id=\"webformerror\">";
inline constexpr char16_t kDisabledAttribute[] = u"disabled=\"disabled\"";

// The grow step of the texts in which pages are built line by line (a page's own length is
// added where it is known), so that a long page is not copied again for every line.
inline constexpr size_t kPageGrowStep = 16 * 1024;

// The application's colour for field errors ("red" without an application).
String FormErrorColour();
// The mark beside a rejected field, and the block after a line, both with the message escaped.
String ErrorMark(String const& message);
String ErrorBlock(String const& message);
// The page rebuilt line by line: edit may change each line (and read on through lines) before
// the line and a newline are written out.
String EditLines(String const& page, std::function<void(String& line, ParsableText& lines)> const& edit);

} // namespace ZEP::webform
