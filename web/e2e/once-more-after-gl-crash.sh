#!/usr/bin/env bash
# Runs a window test once more when its first run failed after the launcher said, in the test's
# WebKitWebDriver log, "the page's web process crashed.":
#   once-more-after-gl-crash.sh <driver log> <command ...>
# On a machine without a GPU, such as CI's, the page's process draws through Mesa's software GL
# driver, and under automation the launcher keeps WebKit's GL compositing (WebKitWebDriver's
# screenshots need it to show the 3D figures); that driver crashes on WebKit's compositor thread
# now and then, which ends the WebDriver session. The first run's output stays above the second;
# any other failure, or a second crash, fails the test.
set -uo pipefail
log=$1
shift
rm -f "$log"  # a log left by an earlier run says nothing of this one
"$@"
status=$?
if [[ $status -ne 0 && -f $log ]] && grep -q "the page's web process crashed\." "$log"; then
  echo "once-more-after-gl-crash: the page's web process crashed during the run above; running the test once more"
  "$@"
  status=$?
fi
exit "$status"
