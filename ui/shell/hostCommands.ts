// Every command line that the page sends to the host's shell is built here, by pure
// functions, so that each value from the user or the host goes through `shellQuote` (or a
// fixed-form check) in one place that tests read as a table. Views never paste strings into
// a command line themselves. One section per view family; each adds its builders in its own.
export { decimalDigits, shellQuote } from './shellQuote';

// ---- Terminal and assistant ---------------------------------------------------------------

// The file into which a typed plan step writes its exit status. The run id is a fixed form
// (digits and lower-case letters), so the path is written into the command lines unquoted.
export function exitCodeFile(runId: string): string {
  if (!/^[0-9a-z]+$/.test(runId)) throw new Error(`Invalid run id: ${runId}`);
  return `/tmp/.tarnwick_rc_${runId}`;
}

// The line typed into the terminal for a plan step: the step as written, then the suffix
// that records the status of its last line.
export function stepInputLine(step: string, statusFile: string): string {
  return `${step} ; echo $? > ${statusFile}\n`;
}

export function readExitCodeCommand(statusFile: string): string {
  return `cat ${statusFile} 2>/dev/null`;
}

export function removeExitCodeCommand(statusFile: string): string {
  return `rm -f ${statusFile}`;
}

// ---- Files ----------------------------------------------------------------------------------

// ---- Monitoring -----------------------------------------------------------------------------

// ---- Host administration --------------------------------------------------------------------
