/*
 * Builds a small box with a question and two buttons, and turns a click on either button into a
 * signal for the owner. The constructor creates the widgets, styles them for the red or normal
 * colour scheme, and wires the buttons to two slots. Each slot hides the box and emits its own
 * signal, so the box holds no answer and can be shown again.
 */
#include "LiroAlignmentSettingDialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LiroEffectButtonGroup.h"

LiroAlignmentSettingDialog::LiroAlignmentSettingDialog(QWidget* parent) : QGroupBox(parent) {
    setGeometry(490, 0, 185, 107);
    setStyleSheet("QGroupBox{border:0px;}");
    // Read once here, so both style sheets below agree on the scheme; the box does not restyle
    // itself later.
    const bool red = IsRedColorScheme();

    m_question = new QLabel(QCoreApplication::translate("LiroClass", "Sync/Unsync device(s)?"), this);
    m_question->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_question->setStyleSheet(QString::fromStdString(AlignmentLabelStyleSheet(red)));

    const QString buttonStyle = QString::fromStdString(AlignmentButtonStyleSheet(red));
    m_ok = new QPushButton(QCoreApplication::translate("LiroClass", "OK"), this);
    m_cancel = new QPushButton(QCoreApplication::translate("LiroClass", "Cancel"), this);
    for (QPushButton* button : {m_ok, m_cancel}) {
        button->setFixedSize(81, 20);
        button->setStyleSheet(buttonStyle);
    }

    // Passing this installs the column as the box's layout; the button row has no parent until
    // addLayout hands it to the column.
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_question);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    column->addLayout(row);

    connect(m_ok, &QPushButton::clicked, this, &LiroAlignmentSettingDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &LiroAlignmentSettingDialog::reject);
}

// Deleting a child widget also removes it from its parent's child list, so the QWidget destructor
// that follows does not delete these three again.
LiroAlignmentSettingDialog::~LiroAlignmentSettingDialog() {
    delete m_question;
    delete m_ok;
    delete m_cancel;
}

std::string LiroAlignmentSettingDialog::AlignmentLabelStyleSheet(bool red) {
    return std::string("QLabel{background-color:transparent;border:none;color:") + (red ? "#ff3326" : "#dedede") +
           ";font-family:arial;font-size:12px;}";
}

std::string LiroAlignmentSettingDialog::AlignmentButtonStyleSheet(bool red) {
    const std::string dir = ":/Liro/Resources/button/small_02/";
    return "QPushButton{background-color:transparent;border:none;background-image:url(" + dir + "n.png);color:" +
           (red ? "#b72f28" : "#dedede") + ";font-family:arial;font-size:13px;}" +
           "QPushButton:hover{background-image:url(" + dir + "o.png);color:" + (red ? "#ff3326" : "#ffffff") +
           ";}" + "QPushButton:pressed{background-image:url(" + dir + "d.png);color:" +
           (red ? "#c21105" : "#908f8f") + ";}";
}

void LiroAlignmentSettingDialog::accept() {
    // The box is already hidden when receivers run, so one that shows it again from its handler is
    // not undone here.
    hide();
    emit accepted();
}

void LiroAlignmentSettingDialog::reject() {
    hide();
    emit rejected();
}
