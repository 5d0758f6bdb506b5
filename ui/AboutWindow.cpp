#include "ui/AboutWindow.h"

#include "platform/app/FormPosition.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

Tfrm_about::Tfrm_about()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
                           | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frm_about"));
    setWindowTitle(QStringLiteral("About..."));
    setFixedSize(345, 137);
    platform::CentreOnFirstShow(this);
    btn_OK = new QPushButton(QStringLiteral("&OK"), this);
    btn_OK->setObjectName(QStringLiteral("btn_OK"));
    btn_OK->setGeometry(264, 116, 73, 17);
    connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
}

void Tfrm_about::btn_OKClick() { hide(); }

void Tfrm_about::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btn_OK->click();
        return;
    }
    QWidget::keyPressEvent(event); // Escape does nothing here
}

void Tfrm_about::closeEvent(QCloseEvent* event) { event->ignore(); }
