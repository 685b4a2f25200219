#include "XlsBaseTemplateStore.h"

TXlsBaseTemplateStore::~TXlsBaseTemplateStore() {
  FLinks.TellAll([this](TXlsTemplateStoreLink& Who) { Who.TemplateStoreRemoved(*this); });
}
