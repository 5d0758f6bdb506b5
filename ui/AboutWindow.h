#pragma once
// The About window: created once at start-up, shown by "&About", hidden by "&OK".
#include <QWidget>

class QPushButton;

class Tfrm_about : public QWidget {
    Q_OBJECT
public:
    Tfrm_about();
    QPushButton* btn_OK;
    void btn_OKClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

