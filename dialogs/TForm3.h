// The About dialog: the program's name and version, what it does, and three links: supporting
// the developer, the publisher's web site and the publisher's mail address. The main window
// shows it without making it modal; showing it again brings it forward.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPlainTextEdit;

namespace korvane {

class TForm3 : public QDialog {
  Q_OBJECT

 public:
  // openUrl hands a link to the desktop (the browser or the mail program).
  explicit TForm3(std::function<void(const QUrl&)> openUrl, QWidget* parent = nullptr);

  QLabel* Image1;         // the program's picture
  QLabel* Label2;         // name and version
  QLabel* Label3;         // what the program does
  QLabel* Label1;         // link: support the developer
  QPlainTextEdit* Memo1;  // the payment account identifiers
  QLabel* Label4;         // "Contact information:"
  QLabel* Label5;         // "Web Site:"
  QLabel* Label6;         // "E-Mail:"
  QLabel* Label7;         // link: the publisher's web site
  QLabel* Label8;         // link: the publisher's mail address

  // The three links.
  void Label1Click();
  void Label7Click();
  void Label8Click();
  // Shared by the three links: red under the mouse, blue again when it leaves.
  void Label1MouseEnter(QLabel* label);
  void Label1MouseLeave(QLabel* label);

  // The mail link: a new message to the publisher with a subject and a greeting.
  static QUrl MailUrl();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const QUrl&)> openUrl_;
};

}  // namespace korvane
