// The analytics dashboard's cards and its top list. They are memoised on plain values, and
// their icons are made once: a sample redraws only what changed in it, and the refresh
// button's state redraws none of them.
import { memo } from 'react';
import type { ReactNode } from 'react';
import ActivityIcon from 'lucide-react/icons/activity';
import ArrowDown from 'lucide-react/icons/arrow-down';
import ArrowUp from 'lucide-react/icons/arrow-up';
import CpuIcon from 'lucide-react/icons/cpu';
import HardDrive from 'lucide-react/icons/hard-drive';
import ServerIcon from 'lucide-react/icons/server';
import Thermometer from 'lucide-react/icons/thermometer';
import { usageColor } from './probe';
import type { DiskCard, LiveMetrics, TopProcess } from './probe';

const MetricCard = memo(function MetricCard({
  icon,
  color,
  label,
  children,
}: {
  icon: ReactNode;
  color: string;
  label: string;
  children: ReactNode;
}) {
  return (
    <div className="ah-metric-card">
      <div className="ah-metric-icon" style={{ color, background: `${color}20` }}>
        {icon}
      </div>
      <div className="ah-metric-info">
        <div className="ah-metric-label">{label}</div>
        <div className="ah-metric-val">{children}</div>
      </div>
    </div>
  );
});

const cpuIcon = <CpuIcon size={20} />;
const memoryIcon = <ServerIcon size={20} />;
const networkIcon = <ActivityIcon size={20} />;
const temperatureIcon = <Thermometer size={20} />;
const diskIcon = <HardDrive size={20} />;

const NetworkCard = memo(function NetworkCard({ rx, tx }: { rx: string; tx: string }) {
  return (
    <MetricCard icon={networkIcon} color="#8b5cf6" label="Network Flow">
      <div className="ah-net-pills">
        <span className="ah-net-pill dn">
          <ArrowDown size={12} /> {rx} MB/s
        </span>
        <span className="ah-net-pill up">
          <ArrowUp size={12} /> {tx} MB/s
        </span>
      </div>
    </MetricCard>
  );
});

// The row of cards: processor, memory, network, temperature, then one per disk.
export function QuickMetrics({ metrics, disks }: { metrics: LiveMetrics; disks: DiskCard[] }) {
  return (
    <div className="ah-quick-metrics">
      <MetricCard icon={cpuIcon} color={usageColor(metrics.cpuPct)} label="CPU Usage">
        {`${metrics.cpuPct}%`}
      </MetricCard>
      <MetricCard
        icon={memoryIcon}
        color={usageColor(metrics.memPct)}
        label={`Memory (${metrics.memUsedStr} / ${metrics.memTotalStr})`}
      >
        {`${metrics.memPct}%`}
      </MetricCard>
      <NetworkCard rx={metrics.rxSpeed.toFixed(2)} tx={metrics.txSpeed.toFixed(2)} />
      <MetricCard icon={temperatureIcon} color="#f59e0b" label="Hardware Temp">
        {metrics.temp}
      </MetricCard>
      {disks.map((disk, i) => {
        const open = disk.label.indexOf('(');
        return (
          <MetricCard
            key={`${disk.mount}-${i}`}
            icon={diskIcon}
            color={usageColor(disk.pct)}
            label={`Storage ${disk.mount} ${open < 0 ? '' : disk.label.slice(open)}`}
          >
            {`${disk.pct}%`}
          </MetricCard>
        );
      })}
    </div>
  );
}

export const TopList = memo(function TopList({ loading, top }: { loading: boolean; top: TopProcess[] }) {
  return (
    <div className="ah-proc-list">
      {loading ? (
        Array.from({ length: 5 }, (_, i) => <div key={i} className="ah-proc-row skeleton" />)
      ) : top.length === 0 ? (
        <div className="ah-proc-empty">No metrics available</div>
      ) : (
        top.map((p) => (
          <div key={p.id} className="ah-proc-item">
            <span className="ah-proc-name" title={p.name}>
              {p.name}
            </span>
            <span className="ah-proc-stats">
              <span style={{ color: usageColor(p.cpu) }}>{p.cpu.toFixed(1)}% C</span>
              <span style={{ color: '#9ca3af' }}>{p.mem.toFixed(1)}% R</span>
            </span>
          </div>
        ))
      )}
    </div>
  );
});
