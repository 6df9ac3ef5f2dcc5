/*
 * Gives TCoefficientsForm handlers with empty bodies; the constructor and showEvent only pass on
 * to QDialog, and ExportButtonClick returns -1 for either argument without writing a file.
 */
#include "TCoeffForm.h"

#include <QShowEvent>

TCoefficientsForm::TCoefficientsForm(QWidget *parent) : QDialog(parent) {}
void TCoefficientsForm::FormActivate() {}
void TCoefficientsForm::TypeChange(QLineEdit *) {}
void TCoefficientsForm::TKaliClick() {}
void TCoefficientsForm::STSCaliClick() {}
void TCoefficientsForm::NullButtonClick() {}
void TCoefficientsForm::VollButtonClick() {}
void TCoefficientsForm::FactButtonClick() {}
int TCoefficientsForm::ExportButtonClick(bool) { return -1; }
void TCoefficientsForm::WriteClick() {}
void TCoefficientsForm::CancelClick() {}
void TCoefficientsForm::showEvent(QShowEvent *event) { QDialog::showEvent(event); }
