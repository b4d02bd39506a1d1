#include "vaqdic/cli.h"

namespace {

int RunInfo(const CliArgs& args) {
    Diagnose(args.command, "not built yet");
    return kExitError;
}

}  // namespace

const CliCommand kInfoCommand = {
    "info", "[OPTIONS] FILE", "(not built yet)", "", {}, 1, 1, RunInfo,
};
