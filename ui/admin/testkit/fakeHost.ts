// A native side for the administration views' tests: exec_ssh_command answers from a
// function of the command line, and every command line sent is kept in order.
import { FakeNative } from '../../bridge/fakeNative';

export type HostAnswer = string | Error | Promise<string>;

export function fakeAdminHost(answer: (command: string) => HostAnswer) {
  const fake = new FakeNative().install();
  const sent: string[] = [];
  fake.on('exec_ssh_command', ({ sessionId, command }) => {
    if (sessionId !== 'main-session') throw 'No exec session found';
    sent.push(command as string);
    const a = answer(command as string);
    if (a instanceof Error) throw a.message;
    return a;
  });
  return { fake, sent };
}
