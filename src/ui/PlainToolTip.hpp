#pragma once
// Tool tips of outside text. Qt shows a tool tip as rich text whenever it looks like markup, so a version
// "99.0<script>999" would show as "99.0" and an address "https://good.example<b>@evil.example/" as
// another one. plainToolTip(text) gives the tool tip that shows `text` exactly as written (escaped, and
// wrapped only at its blanks); an empty text gives no tool tip.

#include <QString>

namespace halvane::ui {

QString plainToolTip(const QString& text);

}  // namespace halvane::ui
