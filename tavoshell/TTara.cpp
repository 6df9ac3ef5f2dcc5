/*
 * A dialog whose handlers all do nothing; being shown runs only the handling that QDialog itself
 * provides.
 */
#include "TTara.h"

#include <QShowEvent>

TTaraForm::TTaraForm(QWidget *parent) : QDialog(parent) {}

void TTaraForm::FormActivate() {}
void TTaraForm::TaraMessButtonClick() {}
void TTaraForm::OKButtonClick() {}
void TTaraForm::ResetCaliClick() {}
void TTaraForm::CancelButtonClick() {}
void TTaraForm::showEvent(QShowEvent *event) { QDialog::showEvent(event); }
