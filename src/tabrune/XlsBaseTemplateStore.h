// A store of ready workbook files held in memory by name: an adapter that
// has one opens its files from the store instead of from disk. Only the
// abstract store exists; the program opens every file from disk or from a
// stream.
#pragma once

#include <string>

#include "UExcelAdapter.h"

class TXlsBaseTemplateStore;

// Whoever keeps a plain reference to a store: told when the store goes.
class TXlsTemplateStoreLink {
public:
  virtual void TemplateStoreRemoved(TXlsBaseTemplateStore& Store) = 0;

protected:
  ~TXlsTemplateStoreLink() = default;
};

class TXlsBaseTemplateStore {
public:
  TXlsBaseTemplateStore() = default;
  virtual ~TXlsBaseTemplateStore();
  TXlsBaseTemplateStore(const TXlsBaseTemplateStore&) = delete;
  TXlsBaseTemplateStore& operator=(const TXlsBaseTemplateStore&) = delete;

  // The elements of the compound file stored under FileName (its
  // "Workbook" stream among them). The list stays the store's.
  virtual TXlsStorageList& StoragesFor(const std::string& FileName) = 0;
  // Whether what is stored still matches its sources.
  virtual bool IsUpToDate() = 0;
  // Reads the stored files again from their sources.
  virtual void Refresh() = 0;

  void Link(TXlsTemplateStoreLink& Who) { FLinks.Link(Who); }
  void Unlink(TXlsTemplateStoreLink& Who) { FLinks.Unlink(Who); }

private:
  TLinkList<TXlsTemplateStoreLink> FLinks;
};
