// The focus in a window with Return keys never rests on a control that was hidden or disabled while it held
// it: the next shown, enabled control takes it, else the window itself; no key then reaches a hidden or
// disabled button.

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/ReturnKeys.hpp"

namespace halvane::ui {
namespace {

TEST(ReturnKeys, TheFocusLeavesAControlThatIsHiddenOrDisabled) {
    struct Row {
        const char* name;
        bool hide;               // else disable the focused button
        bool otherCanTakeFocus;  // the second button stays shown and enabled
    };
    const Row rows[] = {
        {"hidden, another button shown", true, true},
        {"hidden, nothing else", true, false},
        {"disabled, another button shown", false, true},
        {"disabled, nothing else", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        int clicks[3] = {0, 0, 0};
        QPushButton* buttons[3];
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new QPushButton(QStringLiteral("Button %1").arg(i), &window);
            buttons[i]->setObjectName(buttons[i]->text());
            QObject::connect(buttons[i], &QPushButton::clicked, [&clicks, i] { ++clicks[i]; });
            layout->addWidget(buttons[i]);
        }
        QPushButton* focused = buttons[0];
        QPushButton* other = buttons[1];
        QPushButton* defaultButton = buttons[2];
        defaultButton->setEnabled(false);  // a default that is there but cannot be pressed
        installReturnKeys(&window, [defaultButton]() -> QAbstractButton* { return defaultButton; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        if (!row.otherCanTakeFocus) other->hide();
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focused);

        if (row.hide) {
            focused->hide();
        } else {
            focused->setEnabled(false);
        }
        QWidget* focus = QApplication::focusWidget();
        if (row.otherCanTakeFocus) {
            EXPECT_EQ(focus, other);
        } else {
            EXPECT_TRUE(focus == nullptr || focus == &window) << "the focus rests on " << focus->objectName().toStdString();
        }
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            QTest::keyClick(focus ? focus : &window, key);
        }
        EXPECT_EQ(clicks[0], 0) << "a key pressed the hidden or disabled button";
        EXPECT_EQ(clicks[2], 0) << "a key pressed the disabled default";
        EXPECT_EQ(clicks[1], row.otherCanTakeFocus ? 3 : 0) << "each key presses the button that took the focus";
    }
}

}  // namespace
}  // namespace halvane::ui
