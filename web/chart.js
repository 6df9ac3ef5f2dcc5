// The logger page's charts: each div.chart names its series in the API; min/mean/max per
// bucket draw as a band, so that peaks stay visible at any range; a null point is a gap.
'use strict';

async function drawChart(el) {
  try {
    const reply = await fetch(el.dataset.src, { credentials: 'same-origin' });
    if (!reply.ok) throw new Error(reply.status + ' ' + reply.statusText);
    const series = await reply.json();
    const rows = series.points.map((p) => [
      new Date(p.ts * 1000),
      p.mean === null ? null : [p.min, p.mean, p.max],
    ]);
    if (rows.length === 0) {
      el.textContent = 'No values in this range.';
      el.style.height = 'auto';
      return;
    }
    // The limits an open alarm of the channel passed, as dashed lines.
    const limits = (el.dataset.limits || '').split(' ').filter((t) => t !== '').map(Number);
    new Dygraph(el, rows, {
      labels: ['time', el.dataset.label],
      customBars: true,
      connectSeparatedPoints: false,
      ylabel: el.dataset.unit,
      showRangeSelector: true,
      legend: 'follow',
      underlayCallback: (ctx, area, g) => {
        ctx.save();
        ctx.strokeStyle = '#c62828';
        ctx.setLineDash([6, 4]);
        for (const limit of limits) {
          const y = g.toDomYCoord(limit);
          ctx.beginPath();
          ctx.moveTo(area.x, y);
          ctx.lineTo(area.x + area.w, y);
          ctx.stroke();
        }
        ctx.restore();
      },
    });
    el.dataset.drawn = String(rows.length);
  } catch (e) {
    el.textContent = 'The chart could not be loaded: ' + e.message;
    el.style.height = 'auto';
  }
}

document.addEventListener('DOMContentLoaded', () => {
  if (typeof Dygraph === 'undefined') {
    document.querySelectorAll('div.chart').forEach((el) => {
      el.textContent = 'The chart library could not be loaded; the values are in the table below.';
      el.style.height = 'auto';
    });
    return;
  }
  document.querySelectorAll('div.chart[data-src]').forEach(drawChart);
});
