// The session id of the main terminal and of every tool that works on the connected host.
export const MAIN_SESSION_ID = 'main-session';
