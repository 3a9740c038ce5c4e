#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <vector>

#include "AboutDialog.h"

namespace korvane {
namespace {

class AboutTest : public ::testing::Test {
 protected:
  std::vector<QUrl> opened;
  AboutDialog dialog{[this](const QUrl& url) { opened.push_back(url); }};
};

void click(QLabel* label, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF inside(label->width() / 2.0, label->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, inside, label->mapToGlobal(inside), button, button,
                    Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), button,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(label, &release);
}

QColor textColor(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

struct Link {
  QLabel* (AboutDialog::*label)() const;
  const char* url;
};

TEST_F(AboutTest, EachLinkOpensItsAddressExactlyAsWritten) {
  const Link links[] = {
      {&AboutDialog::supportLink, "https://www.example.org/korvane/support"},
      {&AboutDialog::webSiteLink, "https://www.example.org/korvane"},
      {&AboutDialog::mailLink, "mailto:korvane@example.org?Subject=Korvane&Body=Hello,%20Quibrant"},
  };
  for (const Link& link : links) {
    opened.clear();
    click((dialog.*link.label)());
    ASSERT_EQ(opened.size(), 1u) << link.url;
    // What the desktop hands to the browser or the mail program.
    EXPECT_EQ(opened[0].toEncoded(), QByteArray(link.url));
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QString::fromLatin1(link.url));
  }
}

TEST_F(AboutTest, OnlyALeftClickOpensALink) {
  click(dialog.webSiteLink(), Qt::RightButton);
  click(dialog.titleLabel());
  click(dialog.webSiteCaption());
  EXPECT_TRUE(opened.empty());
}

TEST_F(AboutTest, LinksTurnRedUnderTheMouseAndBlueWhenItLeaves) {
  for (QLabel* link : {dialog.supportLink(), dialog.webSiteLink(), dialog.mailLink()}) {
    EXPECT_EQ(textColor(link), QColor(Qt::blue)) << link->text().toStdString();
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), link->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(textColor(link), QColor(Qt::red)) << link->text().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(textColor(link), QColor(Qt::blue)) << link->text().toStdString();
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().bold());
  }
}

TEST_F(AboutTest, ShowsNameVersionContactsAndAccounts) {
  EXPECT_EQ(dialog.windowTitle(), "About");
  EXPECT_EQ(dialog.size(), QSize(368, 254));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.titleLabel()->text(), "KORVANE v2.2");
  EXPECT_TRUE(dialog.titleLabel()->font().bold());
  EXPECT_EQ(dialog.titleLabel()->font().pixelSize(), 13);
  EXPECT_EQ(dialog.descriptionLabel()->font().pixelSize(), 13);
  EXPECT_EQ(dialog.descriptionLabel()->text().count('\n'), 2);
  EXPECT_TRUE(dialog.descriptionLabel()->text().contains("SMART"));
  EXPECT_TRUE(dialog.descriptionLabel()->text().contains("free program"));
  EXPECT_EQ(dialog.supportLink()->text(), "You can support the developer by Web Money");
  EXPECT_EQ(dialog.contactHeading()->text(), "Contact information:");
  EXPECT_TRUE(dialog.contactHeading()->font().bold());
  EXPECT_EQ(dialog.webSiteCaption()->text(), "Web Site:");
  EXPECT_EQ(dialog.mailCaption()->text(), "E-Mail:");
  EXPECT_EQ(dialog.webSiteLink()->text(), "https://www.example.org/korvane");
  EXPECT_EQ(dialog.mailLink()->text(), "korvane@example.org");
  EXPECT_TRUE(dialog.accountsMemo()->isReadOnly());
  EXPECT_EQ(dialog.accountsMemo()->toPlainText(),
            "EXAMPLE-ACCOUNT-1\nEXAMPLE-ACCOUNT-2\nEXAMPLE-ACCOUNT-3\nEXAMPLE-ACCOUNT-4");
  EXPECT_EQ(dialog.appPicture()->geometry(), QRect(16, 16, 55, 55));
  ASSERT_FALSE(dialog.appPicture()->pixmap().isNull());
  EXPECT_EQ(dialog.appPicture()->pixmap().deviceIndependentSize(), QSizeF(55, 55));
}

TEST_F(AboutTest, NothingIsCutOff) {
  for (QLabel* label :
       {dialog.supportLink(), dialog.titleLabel(), dialog.contactHeading(), dialog.webSiteCaption(),
        dialog.mailCaption(), dialog.webSiteLink(), dialog.mailLink()}) {
    ASSERT_EQ(label->size(), label->sizeHint()) << label->text().toStdString();
    EXPECT_LE(label->geometry().right(), dialog.width() - 8) << label->text().toStdString();
  }
  // The three lines of the description fit their box.
  const QSize box = dialog.descriptionLabel()->size();
  EXPECT_EQ(box, QSize(249, 48));
  EXPECT_LE(dialog.descriptionLabel()->sizeHint().width(), box.width());
  EXPECT_LE(dialog.descriptionLabel()->sizeHint().height(), box.height());
  // All four accounts show without scrolling.
  dialog.show();
  QApplication::processEvents();
  EXPECT_FALSE(dialog.accountsMemo()->verticalScrollBar()->isVisible());
}

TEST_F(AboutTest, OpensWithoutModalityAtTheDesktopCentreAndKeepsItsPlaceWhenShownAgain) {
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.frameGeometry().center(), dialog.screen()->availableGeometry().center());
  dialog.move(dialog.pos() + QPoint(40, 30));
  const QPoint moved = dialog.pos();
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  EXPECT_EQ(dialog.pos(), moved);
}

}  // namespace
}  // namespace korvane
