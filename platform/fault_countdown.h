// The test build's countdown, shared by both implementations of the layer:
// with VAQ_FAULT_AT=N the Nth fallible call fails with the code
// VAQ_FAULT_CODE (the layer's own I/O error by default) and is named in the
// file VAQ_FAULT_LOG, which at the exit also gets the number of calls made.
// VAQ_REPLACE_AT=N with VAQ_REPLACE_WITH=PATH copies PATH over the file that
// the Nth open for reading is about to open, so that a test can change an
// input between its measuring and its passes; VAQ_CUT_AT=N has the database
// file cut at the Nth open for reading, and VAQ_CUT_AT=0 as soon as its
// image is mapped and the page makers have started, before the build
// touches it; VAQ_CUT_MAPPED_AT=N cuts the file under the Nth read-only view
// whose faults end the process (with VAQ_CUT_MAPPED_FIRST set, the file
// under the first such view instead, which is read after the Nth is
// made; VAQ_OVERWRITE_MAPPED_WITH=PATH copies PATH over the file of the
// first such view in place, as cp over it would); VAQ_INTERRUPT_AT=N raises SIGINT just before
// the Nth fallible call, as a Ctrl-C there would, and VAQ_INTERRUPT_CALL=NAME
// before the first call of that name; VAQ_INTERRUPT_SIGNAL=S raises signal S
// instead.  Only built with
// VAQ_FAULT_INJECTION.
#pragma once

#include <cstdint>

// Whether this call is the one to fail; call names it in the log.
bool FaultInjected(const char* call);

// The error code an injected failure reports; defaultCode unless the
// environment names another.
uint32_t FaultCode(uint32_t defaultCode);

// Called by the open for reading with the name it is about to open.
void FaultBeforeOpen(const char* name);

// With VAQ_CUT_AT=N, true at the Nth open for reading: the layer then does
// to the database file what another program cutting it would do.
bool FaultCutDatabaseNow();

// With VAQ_CUT_AT=0, true once: the page makers have just started.
bool FaultCutDatabaseAsPagesAreMade();

// With VAQ_CUT_MAPPED_AT=N, at the Nth read-only view whose faults end the
// process, the name of the file last opened for reading, which the layer
// then cuts under the view as another program would; nullptr otherwise.
// *firstView tells that the first view's file is meant instead (its name is
// then the one returned).
const char* FaultMappedFileToCut(bool* firstView);

// Read handles are named apart in the log, as the build ignores a failure to
// close one.
void FaultNoteReadHandle(intptr_t handle);
bool FaultIsReadHandle(intptr_t handle);
