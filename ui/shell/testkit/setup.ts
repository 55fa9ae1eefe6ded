// Runs before every page test file: each test ends without the fake native interface that
// it installed, so that no test sees another's commands.
import { afterEach } from 'vitest';
import { FakeNative } from '../../bridge/fakeNative';

afterEach(() => {
  FakeNative.uninstall();
});
