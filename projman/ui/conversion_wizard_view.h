// The conversion wizard on screen: a QWizard whose pages draw the sheet's
// page models; Next, Back, Finish and Cancel go through the sheet, which
// decides whether the wizard moves.
#pragma once
#include <QWizard>

#include "projman/core/conversion_wizard.h"

namespace zel::tav {

// The wizard for the sheet, its first page shown (object name
// "conversion_wizard", each page's dialog "dialog_<id>").
QWizard *BuildConversionWizard(CProjFileConvertor &sheet, QWidget *parent);
// Runs it modally until the sheet has ended.
void RunConversionWizardModal(CProjFileConvertor &sheet, QWidget *parent);

}  // namespace zel::tav
