#include "TGSMSetup.h"

#include <QShowEvent>

TGSMSetup::TGSMSetup(QWidget *parent) : QDialog(parent) {}

void TGSMSetup::FormActivate() {}
void TGSMSetup::OkButtonClick() {}
void TGSMSetup::CancelButtonClick() {}
void TGSMSetup::GSMChange() {}
void TGSMSetup::FormClose() {}
void TGSMSetup::showEvent(QShowEvent *event) { QDialog::showEvent(event); }
void TGSMSetup::done(int r) { QDialog::done(r); }
