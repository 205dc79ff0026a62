/*
 * An empty text gives an empty tool tip; any other text is escaped by Qt into rich text that wraps
 * at blanks.
 */
#include "ui/PlainToolTip.hpp"

#include <QTextDocument>

namespace halvane::ui {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace halvane::ui
