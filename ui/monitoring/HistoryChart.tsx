// One time-series chart of the dashboard. This module is the only one that imports
// recharts, and the dashboard loads it on demand.
import { memo, useCallback, useMemo, useRef, useState } from 'react';
import { Area, AreaChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import type { HistoryPoint } from './probe';

export interface HistoryChartProps {
  data: HistoryPoint[];
  dataKey: 'cpu' | 'ram';
  name: string;
  color: string;
  gradientId: string;
}

const MARGIN = { top: 10, right: 10, left: -25, bottom: 0 };
const Y_DOMAIN = [0, 100];
const TOOLTIP_STYLE = { backgroundColor: '#11141d', border: '1px solid #2d3748', borderRadius: '8px' };

// The area grows in over 300 ms when it first shows a point; a later sample redraws it at
// once. Animating every sample would run two charts' frame loops for each new point, which
// is most of the page's work while the dashboard is shown.
function HistoryChart({ data, dataKey, name, color, gradientId }: HistoryChartProps) {
  const [entered, setEntered] = useState(false);
  const hasPoints = useRef(false);
  hasPoints.current = data.length > 0;
  const onAnimationEnd = useCallback(() => {
    if (hasPoints.current) setEntered(true);
  }, []);
  const itemStyle = useMemo(() => ({ color }), [color]);
  return (
    <ResponsiveContainer width="100%" height="100%">
      <AreaChart data={data} margin={MARGIN}>
        <defs>
          <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
            <stop offset="5%" stopColor={color} stopOpacity={0.3} />
            <stop offset="95%" stopColor={color} stopOpacity={0} />
          </linearGradient>
        </defs>
        <CartesianGrid strokeDasharray="3 3" vertical={false} stroke="#2d3748" />
        <XAxis dataKey="time" stroke="#6b7280" fontSize={11} tickMargin={10} minTickGap={30} />
        <YAxis stroke="#6b7280" fontSize={11} domain={Y_DOMAIN} />
        <Tooltip contentStyle={TOOLTIP_STYLE} itemStyle={itemStyle} />
        <Area
          type="monotone"
          dataKey={dataKey}
          name={name}
          stroke={color}
          strokeWidth={2}
          fillOpacity={1}
          fill={`url(#${gradientId})`}
          animationDuration={300}
          isAnimationActive={entered ? false : 'auto'}
          onAnimationEnd={onAnimationEnd}
        />
      </AreaChart>
    </ResponsiveContainer>
  );
}

export default memo(HistoryChart);
