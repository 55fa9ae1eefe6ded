// Every command line that the page sends to the host's shell is built here, by pure
// functions, so that each value from the user or the host goes through `shellQuote` (or a
// fixed-form check) in one place that tests read as a table. Views never paste strings into
// a command line themselves. One section per view family; each adds its builders in its own.
export { decimalDigits, shellQuote } from './shellQuote';

// ---- Terminal and assistant ---------------------------------------------------------------

// ---- Files ----------------------------------------------------------------------------------

// ---- Monitoring -----------------------------------------------------------------------------

// ---- Host administration --------------------------------------------------------------------
