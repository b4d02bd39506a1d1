#include "vaqdic/cli.h"

namespace {

int RunPrepare(const CliArgs& args) {
    Diagnose(args.command, "not built yet");
    return kExitError;
}

}  // namespace

const CliCommand kPrepareCommand = {
    "prepare", "[OPTIONS] FILE", "(not built yet)", "", {}, 1, 1, RunPrepare,
};
