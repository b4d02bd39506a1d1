#include "vaqdic/cli.h"

namespace {

int RunDump(const CliArgs& args) {
    Diagnose(args.command, "not built yet");
    return kExitError;
}

}  // namespace

const CliCommand kDumpCommand = {
    "dump", "[OPTIONS] FILE", "(not built yet)", "", {}, 1, 1, RunDump,
};
