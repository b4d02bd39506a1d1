#include "vaqdic/cli.h"

namespace {

int RunFind(const CliArgs& args) {
    Diagnose(args.command, "not built yet");
    return kExitError;
}

}  // namespace

const CliCommand kFindCommand = {
    "find", "[OPTIONS] FILE", "(not built yet)", "", {}, 1, 1, RunFind,
};
