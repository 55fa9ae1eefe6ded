import { useMainSession } from '../shell/mainSession';
import AccessControlPanel from './AccessControlPanel';

// The panel as a view of its own: the main session's user and groups, open while shown.
export function AccessControlView() {
  const { activeView, sessionId, closeView } = useMainSession();
  return <AccessControlPanel isOpen={activeView === 'permissions'} sessionId={sessionId} onClose={closeView} />;
}
