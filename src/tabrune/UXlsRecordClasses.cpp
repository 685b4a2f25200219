// The one place that fills the record class table: one call per unit that
// owns record classes. Each unit declares its registration function in its
// own header; the order of the calls does not matter.
#include "UXlsEscher.h"
#include "UXlsHyperLink.h"
#include "UXlsNotes.h"
#include "UXlsPageBreaks.h"
#include "UXlsRangeRecords.h"
#include "UXlsChart.h"
#include "UXlsFormula.h"
#include "UXlsRecordLoader.h"
#include "UXlsReferences.h"

void RegisterRecordClasses(TRecordClassTable& Table) {
  RegisterXlsBaseRecordClasses(Table);
  RegisterXlsHyperLinkRecordClasses(Table);
  RegisterXlsEscherRecordClasses(Table);
  RegisterXlsNoteRecordClasses(Table);
  RegisterXlsPageBreakRecordClasses(Table);
  RegisterXlsRangeRecordClasses(Table);
  RegisterXlsReferencesRecordClasses(Table);
  RegisterXlsChartRecordClasses(Table);
  RegisterXlsFormulaRecordClasses(Table);
}
