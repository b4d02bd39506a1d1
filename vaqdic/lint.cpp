#include "vaqdic/cli.h"

namespace {

int RunLint(const CliArgs& args) {
    Diagnose(args.command, "not built yet");
    return kExitError;
}

}  // namespace

const CliCommand kLintCommand = {
    "lint", "[OPTIONS] FILE", "(not built yet)", "", {}, 1, 1, RunLint,
};
