// Small pieces that the host tabs of the settings frame share.
import CircleAlert from 'lucide-react/icons/circle-alert';

// The red alert at the top of a tab; nothing while there is no text.
export function ErrorAlert({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="sh-alert error">
      <CircleAlert size={16} />
      <span>{text}</span>
    </div>
  );
}
