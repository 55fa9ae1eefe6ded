// The "Transfers" box: one entry per transfer group, fed by the native progress events.
import { useEffect, useRef, useState } from 'react';
import CircleAlert from 'lucide-react/icons/circle-alert';
import CircleCheck from 'lucide-react/icons/circle-check';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import X from 'lucide-react/icons/x';
import { errorText, listenEvent } from '../bridge';
import type { TransferProgress } from '../bridge';
import {
  applyTransfer,
  expireTransfer,
  schedulesRemoval,
  transferKey,
  TRANSFER_LINGER_MS,
  type TransferEntry,
} from './transfers';
import './TransferPanel.css';

function StatusIcon({ status }: { status: string }) {
  if (status === 'uploading' || status === 'downloading') return <LoaderCircle size={12} className="animate-spin" />;
  if (status === 'finished') return <CircleCheck size={12} className="text-green-500" />;
  if (status === 'error') return <CircleAlert size={12} className="text-red-500" />;
  return null;
}

export default function TransferPanel() {
  const [entries, setEntries] = useState<TransferEntry[]>([]);
  const eventCount = useRef(0);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    listenEvent<TransferProgress>('transfer-progress', ({ payload }) => {
      if (!payload || typeof payload !== 'object') return;
      const eventNo = ++eventCount.current;
      setEntries((list) => applyTransfer(list, payload, eventNo));
      if (schedulesRemoval(payload)) {
        const id = transferKey(payload);
        const timer = setTimeout(() => {
          timers.delete(timer);
          setEntries((list) => expireTransfer(list, id, eventNo));
        }, TRANSFER_LINGER_MS);
        timers.add(timer);
      }
    })
      .then((stopListening) => {
        if (gone) stopListening();
        else stop = stopListening;
      })
      .catch((e) => console.error('[transfers] listening failed:', errorText(e)));
    return () => {
      gone = true;
      stop?.();
      for (const t of timers) clearTimeout(t);
    };
  }, []);

  if (entries.length === 0) return null;
  return (
    <div className="transfer-overlay">
      <div className="transfer-header">
        <h3>Transfers</h3>
        <button className="icon-btn-small" title="Clear" onClick={() => setEntries([])}>
          <X size={14} />
        </button>
      </div>
      <div className="transfer-list">
        {entries.map((t) => (
          <div className="transfer-item" key={t.id}>
            <div className="transfer-info">
              <span className="transfer-filename">{t.filename || 'General'}</span>
              <span className="transfer-status">
                <StatusIcon status={t.status} />
                <span className="status-text">{t.status}</span>
              </span>
            </div>
            <div className="progress-container">
              <div
                className={`progress-bar-fill ${t.status}`}
                style={{ width: `${(typeof t.progress === 'number' ? t.progress : 0) * 100}%` }}
              />
            </div>
            <div className="transfer-details">{t.details}</div>
            {t.error ? <div className="transfer-error">{t.error}</div> : null}
          </div>
        ))}
      </div>
    </div>
  );
}
