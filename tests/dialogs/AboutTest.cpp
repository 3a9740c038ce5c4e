#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <vector>

#include "TForm3.h"

namespace korvane {
namespace {

class AboutTest : public ::testing::Test {
 protected:
  std::vector<QUrl> opened;
  TForm3 form{[this](const QUrl& url) { opened.push_back(url); }};
};

void Click(QLabel* label, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF inside(label->width() / 2.0, label->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, inside, label->mapToGlobal(inside), button, button,
                    Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), button,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(label, &release);
}

QColor TextColor(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

struct Link {
  QLabel* TForm3::*label;
  const char* url;
};

TEST_F(AboutTest, EachLinkOpensItsAddressExactlyAsWritten) {
  const Link links[] = {
      {&TForm3::Label1, "https://www.example.org/korvane/support"},
      {&TForm3::Label7, "https://www.example.org/korvane"},
      {&TForm3::Label8, "mailto:korvane@example.org?Subject=Korvane&Body=Hello,%20Quibrant"},
  };
  for (const Link& link : links) {
    opened.clear();
    Click(form.*link.label);
    ASSERT_EQ(opened.size(), 1u) << link.url;
    // What the desktop hands to the browser or the mail program.
    EXPECT_EQ(opened[0].toEncoded(), QByteArray(link.url));
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QString::fromLatin1(link.url));
  }
}

TEST_F(AboutTest, OnlyALeftClickOpensALink) {
  Click(form.Label7, Qt::RightButton);
  Click(form.Label2);
  Click(form.Label5);
  EXPECT_TRUE(opened.empty());
}

TEST_F(AboutTest, LinksTurnRedUnderTheMouseAndBlueWhenItLeaves) {
  for (QLabel* link : {form.Label1, form.Label7, form.Label8}) {
    EXPECT_EQ(TextColor(link), QColor(Qt::blue)) << link->text().toStdString();
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), link->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(TextColor(link), QColor(Qt::red)) << link->text().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(TextColor(link), QColor(Qt::blue)) << link->text().toStdString();
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().bold());
  }
}

TEST_F(AboutTest, ShowsNameVersionContactsAndAccounts) {
  EXPECT_EQ(form.windowTitle(), "About");
  EXPECT_EQ(form.size(), QSize(368, 254));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.Label2->text(), "KORVANE v2.2");
  EXPECT_TRUE(form.Label2->font().bold());
  EXPECT_EQ(form.Label2->font().pixelSize(), 13);
  EXPECT_EQ(form.Label3->font().pixelSize(), 13);
  EXPECT_EQ(form.Label3->text().count('\n'), 2);
  EXPECT_TRUE(form.Label3->text().contains("SMART"));
  EXPECT_TRUE(form.Label3->text().contains("free program"));
  EXPECT_EQ(form.Label1->text(), "You can support the developer by Web Money");
  EXPECT_EQ(form.Label4->text(), "Contact information:");
  EXPECT_TRUE(form.Label4->font().bold());
  EXPECT_EQ(form.Label5->text(), "Web Site:");
  EXPECT_EQ(form.Label6->text(), "E-Mail:");
  EXPECT_EQ(form.Label7->text(), "https://www.example.org/korvane");
  EXPECT_EQ(form.Label8->text(), "korvane@example.org");
  EXPECT_TRUE(form.Memo1->isReadOnly());
  EXPECT_EQ(form.Memo1->toPlainText(),
            "EXAMPLE-ACCOUNT-1\nEXAMPLE-ACCOUNT-2\nEXAMPLE-ACCOUNT-3\nEXAMPLE-ACCOUNT-4");
  EXPECT_EQ(form.Image1->geometry(), QRect(16, 16, 55, 55));
  ASSERT_FALSE(form.Image1->pixmap().isNull());
  EXPECT_EQ(form.Image1->pixmap().deviceIndependentSize(), QSizeF(55, 55));
}

TEST_F(AboutTest, NothingIsCutOff) {
  for (QLabel* label : {form.Label1, form.Label2, form.Label4, form.Label5, form.Label6,
                        form.Label7, form.Label8}) {
    ASSERT_EQ(label->size(), label->sizeHint()) << label->text().toStdString();
    EXPECT_LE(label->geometry().right(), form.width() - 8) << label->text().toStdString();
  }
  // The three lines of the description fit their box.
  const QSize box = form.Label3->size();
  EXPECT_EQ(box, QSize(249, 48));
  EXPECT_LE(form.Label3->sizeHint().width(), box.width());
  EXPECT_LE(form.Label3->sizeHint().height(), box.height());
  // All four accounts show without scrolling.
  form.show();
  QApplication::processEvents();
  EXPECT_FALSE(form.Memo1->verticalScrollBar()->isVisible());
}

TEST_F(AboutTest, OpensWithoutModalityAtTheDesktopCentreAndKeepsItsPlaceWhenShownAgain) {
  form.show();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isModal());
  EXPECT_EQ(form.frameGeometry().center(), form.screen()->availableGeometry().center());
  form.move(form.pos() + QPoint(40, 30));
  const QPoint moved = form.pos();
  form.show();
  form.raise();
  form.activateWindow();
  EXPECT_EQ(form.pos(), moved);
}

}  // namespace
}  // namespace korvane
