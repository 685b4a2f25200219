// The one place that fills the record class table: one call per unit that
// owns record classes. Each unit declares its registration function in its
// own header; the order of the calls does not matter.
#include "UXlsChart.h"
#include "UXlsCellRecords.h"
#include "UXlsFormats.h"
#include "UXlsFormula.h"
#include "UXlsFormulaParser.h"
#include "UXlsEscher.h"
#include "UXlsHyperLink.h"
#include "UXlsNotes.h"
#include "UXlsPageBreaks.h"
#include "UXlsRangeRecords.h"
#include "UXlsRecordLoader.h"
#include "UXlsReferences.h"
#include "UXlsSST.h"

void RegisterRecordClasses(TRecordClassTable& Table) {
  RegisterXlsBaseRecordClasses(Table);
  RegisterXlsReferencesRecordClasses(Table);
  RegisterXlsChartRecordClasses(Table);
  RegisterXlsFormulaRecordClasses(Table);
  RegisterFormulaTextHooks(Table);
  RegisterXlsSSTRecordClasses(Table);
  RegisterXlsCellRecordClasses(Table);
  RegisterXlsFormatRecordClasses(Table);
  RegisterXlsHyperLinkRecordClasses(Table);
  RegisterXlsEscherRecordClasses(Table);
  RegisterXlsNoteRecordClasses(Table);
  RegisterXlsPageBreakRecordClasses(Table);
  RegisterXlsRangeRecordClasses(Table);
}
