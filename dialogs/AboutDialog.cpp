#include "AboutDialog.h"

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
#include "Publisher.h"
#include "Version.h"
#include "WindowHelpers.h"

namespace korvane {

namespace {

QString text(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A label that sizes itself to its text, at its place on the dialog.
QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top, bool bold = false,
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

AboutDialog::AboutDialog(std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      openUrl_(std::move(openUrl)) {
  setWindowTitle(QStringLiteral("About"));
  QFont face = QApplication::font();
  face.setPixelSize(11);
  setFont(face);
  setFixedSize(368, 254);

  appPicture_ = new QLabel(this);
  const qreal ratio = devicePixelRatioF();
  QPixmap picture = art::appPicture(qRound(55 * ratio));
  picture.setDevicePixelRatio(ratio);
  appPicture_->setPixmap(picture);
  appPicture_->setGeometry(16, 16, 55, 55);

  titleLabel_ = makeLabel(this, QStringLiteral("KORVANE v%1").arg(QString::fromLatin1(kVersion)),
                          88, 16, true, 13);
  descriptionLabel_ = makeLabel(this,
                                QStringLiteral("This utility uses SMART to determine\n"
                                               "the information of your hard disks.\n"
                                               "It is a free program."),
                                88, 40, false, 13);
  descriptionLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  descriptionLabel_->setGeometry(88, 40, 249, 48);

  supportLink_ =
      makeLabel(this, QStringLiteral("You can support the developer by Web Money"), 24, 96, true);

  accountsMemo_ = new QPlainTextEdit(this);
  QStringList accounts;
  for (std::string_view account : publisher::kPaymentAccounts) accounts << text(account);
  accountsMemo_->setPlainText(accounts.join(QLatin1Char('\n')));
  accountsMemo_->setReadOnly(true);
  accountsMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  accountsMemo_->document()->setDocumentMargin(2);
  accountsMemo_->setGeometry(24, 117, 265, 65);

  contactHeading_ = makeLabel(this, QStringLiteral("Contact information:"), 32, 192, true);
  webSiteCaption_ = makeLabel(this, QStringLiteral("Web Site:"), 32, 216);
  mailCaption_ = makeLabel(this, QStringLiteral("E-Mail:"), 32, 232);
  webSiteLink_ = makeLabel(this, text(publisher::kWebSite), 112, 216, true);
  mailLink_ = makeLabel(this, text(publisher::kEMail), 112, 232, true);

  for (QLabel* link : {supportLink_, webSiteLink_, mailLink_}) {
    setTextColor(link, Qt::blue);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }
}

void AboutDialog::openSupportPage() {
  if (openUrl_) openUrl_(QUrl(text(publisher::kPaymentAddress)));
}

void AboutDialog::openWebSite() {
  if (openUrl_) openUrl_(QUrl(text(publisher::kWebSite)));
}

void AboutDialog::openMail() {
  if (openUrl_) openUrl_(mailUrl());
}

QUrl AboutDialog::mailUrl() {
  // Built from its encoded dialog, so the query reaches the mail program exactly as written here.
  const QByteArray encoded =
      QByteArrayLiteral("mailto:") +
      QByteArray(publisher::kEMail.data(), qsizetype(publisher::kEMail.size())) +
      QByteArrayLiteral("?Subject=Korvane&Body=Hello,%20Quibrant");
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void AboutDialog::highlightLink(QLabel* label) {
  setTextColor(label, Qt::red);
}

void AboutDialog::unhighlightLink(QLabel* label) {
  setTextColor(label, Qt::blue);
}

void AboutDialog::showEvent(QShowEvent* event) {
  // Opens at the centre of the desktop; a dialog already on screen keeps its place.
  if (!event->spontaneous()) {
    centerOnDesktop(*this);
  }
  QDialog::showEvent(event);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* link = qobject_cast<QLabel*>(watched);
  if (link != supportLink_ && link != webSiteLink_ && link != mailLink_)
    return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter:
      highlightLink(link);
      break;
    case QEvent::Leave:
      unhighlightLink(link);
      break;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !link->rect().contains(mouse->position().toPoint()))
        break;
      if (link == supportLink_) openSupportPage();
      if (link == webSiteLink_) openWebSite();
      if (link == mailLink_) openMail();
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane
