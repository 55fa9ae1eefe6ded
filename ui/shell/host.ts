// Running work on a session of the connected host: a command's standard output, or keys
// typed into its terminal. Every tool that works on the host goes through these two.
import { callCommand } from '../bridge';
import { MAIN_SESSION_ID } from './session';

// Standard output of one command; rejects with the native text.
export function runOnHost(command: string, sessionId: string = MAIN_SESSION_ID): Promise<string> {
  return callCommand('exec_ssh_command', { sessionId, command });
}

// Input written to the session's terminal as if typed.
export function sendInput(input: string, sessionId: string = MAIN_SESSION_ID): Promise<unknown> {
  return callCommand('send_ssh_input', { sessionId, input });
}
