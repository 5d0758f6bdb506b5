#pragma once
// The About window: created once at start-up, shown by "&About", hidden by
// "&OK". The title, the author, the contact and homepage links (build
// settings FERROLAN_CONTACT_EMAIL and FERROLAN_HOMEPAGE) and the credits.
#include <QWidget>

class QLabel;
class QPushButton;
class TLabel;

class Tfrm_about : public QWidget {
    Q_OBJECT
public:
    Tfrm_about();

    // Controls, in the order they are created (later ones lie over earlier ones).
    TLabel* Label9;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label5;
    TLabel* Label6;
    TLabel* Label7;
    QLabel* Image1;
    TLabel* Label1;
    TLabel* Label8;
    TLabel* Label10;
    TLabel* Label11;
    TLabel* Label12;
    TLabel* Label4;
    TLabel* Label13;
    QPushButton* btn_OK;

    // Handlers.
    void FormCreate(QObject* sender);
    void btn_OKClick(QObject* sender);
    void Label5Click(QObject* sender);
    void Label7Click(QObject* sender);
    void Label5MouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Label5MouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Label7MouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Label7MouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
