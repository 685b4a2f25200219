/*
 * Writes each named stream as a child of the root storage of a new compound file, using libgsf
 * over a stdio file, and stops at the first stream that fails to be created, written or closed.
 */
#include "CompoundWriter.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

bool WriteCompoundFile(const std::string& Path, const TStreamList& Streams) {
  gsf_init();
  GError* Error = nullptr;
  GsfOutput* Sink = gsf_output_stdio_new(Path.c_str(), &Error);
  if (!Sink) {
    if (Error) g_error_free(Error);
    return false;
  }
  GsfOutfile* Root = gsf_outfile_msole_new(Sink);
  bool Ok = Root != nullptr;
  for (const auto& [Name, Bytes] : Streams) {
    if (!Ok) break;
    GsfOutput* Child = gsf_outfile_new_child(Root, Name.c_str(), FALSE);
    Ok = Child && gsf_output_write(Child, Bytes.size(), Bytes.data()) && gsf_output_close(Child);
    if (Child) g_object_unref(Child);
  }
  if (Root) {
    // The root is closed even after a failure, so everything is released; the trailing && Ok keeps
    // an earlier failure.
    Ok = gsf_output_close(GSF_OUTPUT(Root)) && Ok;
    g_object_unref(Root);
  }
  // Closing the root closed the file under it.
  if (!gsf_output_is_closed(Sink)) Ok = gsf_output_close(Sink) && Ok;
  g_object_unref(Sink);
  return Ok;
}
