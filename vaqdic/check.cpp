#include "vaqdic/cli.h"

namespace {

int RunCheck(const CliArgs& args) {
    Diagnose(args.command, "not built yet");
    return kExitError;
}

}  // namespace

const CliCommand kCheckCommand = {
    "check", "[OPTIONS] FILE", "(not built yet)", "", {}, 1, 1, RunCheck,
};
