/*
 * Gives the TCali2Form methods empty bodies; only the constructor and showEvent pass on to
 * QDialog.
 */
#include "TCali2Point.h"

#include <QShowEvent>

TCali2Form::TCali2Form(QWidget *parent) : QDialog(parent) {}

void TCali2Form::FormActivate() {}
void TCali2Form::OKButtonClick() {}
void TCali2Form::ResetCaliClick() {}
void TCali2Form::CancelClick() {}
void TCali2Form::showEvent(QShowEvent *event) { QDialog::showEvent(event); }
