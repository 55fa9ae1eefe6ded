// The page's one quoting rule for values put into a command line that the host's shell reads:
// the value becomes one single-quoted word, each ' in it written '\'' (the native shell_quote).
export function shellQuote(value: string): string {
  return `'${value.replace(/'/g, "'\\''")}'`;
}

// A value whose form is fixed to decimal digits (a PID, a port, a rule number): the digits
// themselves, or null when the text is anything else.
export function decimalDigits(value: string | number): string | null {
  const text = String(value).trim();
  return /^[0-9]+$/.test(text) ? text : null;
}
