/*
 * Provides TDsScan bodies that do nothing beyond passing construction and show events to QDialog;
 * the export reports -1, meaning nothing was written.
 */
#include "TDSScanForm.h"

#include <QShowEvent>

TDsScan::TDsScan(QWidget *parent) : QDialog(parent) {}
void TDsScan::FormActivate() {}
void TDsScan::RescanButtonClick() {}
void TDsScan::DSListBoxClick() {}
void TDsScan::ChangeButtonClick() {}
int TDsScan::ExportButtonClick(bool) { return -1; }
void TDsScan::OKButtonClick() {}
void TDsScan::CancelButtonClick() {}
void TDsScan::showEvent(QShowEvent *event) { QDialog::showEvent(event); }
