#include "TForm3.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QTextDocument>

#include "Artwork.h"
#include "WindowHelpers.h"
#include "Publisher.h"

namespace korvane {

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A label that sizes itself to its text, at its place on the dialog.
QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, bool bold = false,
                  int pixelHeight = 0) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(bold);
  if (pixelHeight > 0) font.setPixelSize(pixelHeight);
  label->setFont(font);
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace

TForm3::TForm3(std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      openUrl_(std::move(openUrl)) {
  setWindowTitle(QStringLiteral("About"));
  QFont face = QApplication::font();
  face.setPixelSize(11);
  setFont(face);
  setFixedSize(368, 254);

  Image1 = new QLabel(this);
  const qreal ratio = devicePixelRatioF();
  QPixmap picture = art::AppPicture(qRound(55 * ratio));
  picture.setDevicePixelRatio(ratio);
  Image1->setPixmap(picture);
  Image1->setGeometry(16, 16, 55, 55);

  Label2 = MakeLabel(this, QStringLiteral("KORVANE v2.2"), 88, 16, true, 13);
  Label3 = MakeLabel(this,
                     QStringLiteral("This utility uses SMART to determine\n"
                                    "the information of your hard disks.\n"
                                    "It is a free program."),
                     88, 40, false, 13);
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label3->setGeometry(88, 40, 249, 48);

  Label1 =
      MakeLabel(this, QStringLiteral("You can support the developer by Web Money"), 24, 96, true);

  Memo1 = new QPlainTextEdit(this);
  QStringList accounts;
  for (std::string_view account : publisher::kPaymentAccounts) accounts << Text(account);
  Memo1->setPlainText(accounts.join(QLatin1Char('\n')));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->document()->setDocumentMargin(2);
  Memo1->setGeometry(24, 117, 265, 65);

  Label4 = MakeLabel(this, QStringLiteral("Contact information:"), 32, 192, true);
  Label5 = MakeLabel(this, QStringLiteral("Web Site:"), 32, 216);
  Label6 = MakeLabel(this, QStringLiteral("E-Mail:"), 32, 232);
  Label7 = MakeLabel(this, Text(publisher::kWebSite), 112, 216, true);
  Label8 = MakeLabel(this, Text(publisher::kEMail), 112, 232, true);

  for (QLabel* link : {Label1, Label7, Label8}) {
    SetTextColor(link, Qt::blue);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }
}

void TForm3::Label1Click() {
  if (openUrl_) openUrl_(QUrl(Text(publisher::kPaymentAddress)));
}

void TForm3::Label7Click() {
  if (openUrl_) openUrl_(QUrl(Text(publisher::kWebSite)));
}

void TForm3::Label8Click() {
  if (openUrl_) openUrl_(MailUrl());
}

QUrl TForm3::MailUrl() {
  // Built from its encoded form, so the query reaches the mail program exactly as written here.
  const QByteArray encoded =
      QByteArrayLiteral("mailto:") +
      QByteArray(publisher::kEMail.data(), qsizetype(publisher::kEMail.size())) +
      QByteArrayLiteral("?Subject=Korvane&Body=Hello,%20Quibrant");
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void TForm3::Label1MouseEnter(QLabel* label) {
  SetTextColor(label, Qt::red);
}

void TForm3::Label1MouseLeave(QLabel* label) {
  SetTextColor(label, Qt::blue);
}

void TForm3::showEvent(QShowEvent* event) {
  // Opens at the centre of the desktop; a dialog already on screen keeps its place.
  if (!event->spontaneous()) {
    CenterOnDesktop(*this);
  }
  QDialog::showEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  auto* link = qobject_cast<QLabel*>(watched);
  if (link != Label1 && link != Label7 && link != Label8)
    return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter:
      Label1MouseEnter(link);
      break;
    case QEvent::Leave:
      Label1MouseLeave(link);
      break;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !link->rect().contains(mouse->position().toPoint()))
        break;
      if (link == Label1) Label1Click();
      if (link == Label7) Label7Click();
      if (link == Label8) Label8Click();
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane
