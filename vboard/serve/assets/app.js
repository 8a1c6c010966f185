// The page of `vboard serve`: one WebSocket to the server that served it; snapshots come in
// several times a second and are drawn; the controls send the messages of protocol.h.
'use strict';

const state = { socket: null, controller: false, nextId: 1, snapshot: null, sliderSent: {} };
const $ = (id) => document.getElementById(id);

function send(message) {
  if (!state.socket || state.socket.readyState !== WebSocket.OPEN) return;
  message.id = state.nextId++;
  state.socket.send(JSON.stringify(message));
}

function showMessage(text) { $('message').textContent = text; }

function setRole(controller) {
  state.controller = controller;
  const status = $('status');
  status.textContent = controller ? 'controlling' : 'watching (another page controls)';
  status.className = 'status ' + (controller ? 'controller' : 'watcher');
}

function connect() {
  const socket = new WebSocket('ws://' + location.host + '/ws');
  state.socket = socket;
  socket.addEventListener('message', (event) => {
    let message;
    try { message = JSON.parse(event.data); } catch (e) { return; }
    if (message.type === 'hello') {
      setRole(message.controller);
      fillPeripherals(message.peripherals || []);
      const channels = message.sensor_channels || [1, 2];
      $('ch1').textContent = channels[0];
      $('ch2').textContent = channels[1];
    } else if (message.type === 'role') {
      setRole(message.controller);
    } else if (message.type === 'error') {
      showMessage('error: ' + message.message);
    } else if (message.type === 'ok') {
      showMessage('');
    } else if (message.type === 'snapshot') {
      state.snapshot = message;
      draw(message);
    }
  });
  socket.addEventListener('close', () => {
    $('status').textContent = 'disconnected';
    $('status').className = 'status';
  });
}

function fillPeripherals(names) {
  const select = $('peripheral');
  for (const name of names) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    select.appendChild(option);
  }
}

const fmt = (value, digits) => (value === null || value === undefined) ? '-' : Number(value).toFixed(digits);
const pad2 = (n) => String(n).padStart(2, '0');

function draw(s) {
  const t = s.time;
  $('virtual-time').textContent = t.virtual_s.toFixed(3) + ' s';
  $('rtc').textContent = t.rtc === null ? '(no RTC)' : t.rtc + '  (counter ' + t.rtc_counter + ')';
  const f = s.firmware;
  if (f.month !== null && f.day !== null && f.hour !== null) {
    const year = 2000 + (f['hrtc.DateToUpdate.Year'] || 0);
    $('fw-calendar').textContent = year + '-' + pad2(f.month) + '-' + pad2(f.day) + ' ' +
        pad2(f.hour) + ':' + pad2(f.minutes) + ':' + pad2(f.seconds) + '  (day ' + f.day_of_year + ')';
  }
  $('actual-speed').textContent = (t.paused ? 'paused' : t.speed) +
      (t.run_to_s !== null ? ', running to ' + t.run_to_s.toFixed(0) + ' s' : '') +
      ', lately ' + fmt(t.actual_speed, 1) + 'x real time';
  for (const button of document.querySelectorAll('#speeds button')) {
    button.classList.toggle('active', button.dataset.speed === t.speed);
  }
  if (document.activeElement !== $('skip')) $('skip').checked = t.skip;
  $('stop-report').textContent = t.stopped ? 'the firmware stopped: ' + t.stop_report : '';

  $('fw-H').textContent = fmt(f.H, 2);
  $('fw-A').textContent = fmt(f.A, 2);
  const ref = s.sky.reference;
  $('ref-el').textContent = ref ? fmt(ref.elevation, 2) : '-';
  $('ref-az').textContent = ref ? fmt(ref.azimuth, 2) : '-';
  $('site-lat').textContent = fmt(s.sky.site_latitude, 2);
  drawSky(s);

  $('motor1').textContent = fmt(f.motor_rad_1, 0);
  $('motor2').textContent = fmt(f.motor_rad_2, 0);
  $('adcval1').textContent = fmt(f['adc_val[0]'], 0);
  $('adcval2').textContent = fmt(f['adc_val[1]'], 0);
  drawDial($('dial1'), f.motor_rad_1);
  drawDial($('dial2'), f.motor_rad_2);
  s.inputs.forEach((input, i) => {
    const n = i + 1;
    if (n > 2) return;
    $('input' + n).textContent = input.counts;
    const slider = $('slider' + n);
    if (document.activeElement !== slider && state.sliderSent[n] === undefined) slider.value = input.counts;
  });

  const pins = $('pins').tBodies[0];
  pins.replaceChildren(...s.pins.map((p) => row([p.name, p.mode, p.level])));
  drawEdges(s);

  const watches = $('watches').tBodies[0];
  watches.replaceChildren(...s.watches.map((w) => {
    const tr = row([w.expr, w.value]);
    const td = document.createElement('td');
    const remove = document.createElement('button');
    remove.textContent = 'remove';
    remove.addEventListener('click', () => send({ type: 'watch_remove', expr: w.expr }));
    td.appendChild(remove);
    tr.appendChild(td);
    return tr;
  }));
  const registers = $('registers').tBodies[0];
  registers.replaceChildren(...s.registers.list.map((r) => {
    if (r.value === null) return row([r.name, '?', '']);
    const tr = row([r.name, '0x' + (r.value >>> 0).toString(16).padStart(8, '0')]);
    tr.appendChild(fieldsCell(r));
    return tr;
  }));
}

// A register's fields by name with their values, highest bit first as the reference manual
// draws them; fields at zero are dimmed. A register without named fields shows its set bits.
function fieldsCell(r) {
  const td = document.createElement('td');
  td.className = 'fields';
  if (r.fields.length === 0) {
    const bits = [];
    for (let b = 31; b >= 0; --b) if ((r.value >>> b) & 1) bits.push(b);
    td.textContent = bits.length ? 'bits ' + bits.join(' ') : '';
    return td;
  }
  for (const f of [...r.fields].reverse()) {
    const span = document.createElement('span');
    span.className = f.value === 0 ? 'field zero' : 'field';
    span.dataset.field = f.name;
    span.title = f.width === 1 ? 'bit ' + f.pos : 'bits ' + (f.pos + f.width - 1) + ':' + f.pos;
    span.textContent = f.name + '=' + f.value;
    td.appendChild(span);
  }
  return td;
}

function row(cells) {
  const tr = document.createElement('tr');
  for (const text of cells) {
    const td = document.createElement('td');
    td.textContent = text;
    tr.appendChild(td);
  }
  return tr;
}

// Azimuth 0..360 from north across, elevation -30..90 up.
function drawSky(s) {
  const canvas = $('sky');
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height, left = 30, bottom = 20;
  const x = (az) => left + (az / 360) * (w - left - 10);
  const y = (el) => (h - bottom) - ((el + 30) / 120) * (h - bottom - 10);
  g.clearRect(0, 0, w, h);
  g.fillStyle = '#e8f0fb';
  g.fillRect(left, y(90), w - left - 10, y(0) - y(90));
  g.strokeStyle = '#999';
  g.lineWidth = 1;
  g.beginPath(); g.moveTo(left, y(0)); g.lineTo(w - 10, y(0)); g.stroke();
  g.fillStyle = '#444';
  g.font = '11px sans-serif';
  [['N', 0], ['E', 90], ['S', 180], ['W', 270], ['N', 360]].forEach(([name, az]) => g.fillText(name, x(az) - 4, h - 5));
  [-30, 0, 30, 60, 90].forEach((el) => g.fillText(String(el), 2, y(el) + 4));
  const track = (points, color) => {
    g.strokeStyle = color;
    g.lineWidth = 1.5;
    g.beginPath();
    let last = null;
    for (const [, el, az] of points) {
      if (el === null || az === null) { last = null; continue; }
      if (last !== null && Math.abs(az - last) < 180) g.lineTo(x(az), y(el)); else g.moveTo(x(az), y(el));
      last = az;
    }
    g.stroke();
  };
  track(s.sky.reference_track, '#1565c0');
  track(s.sky.firmware_track, '#d84315');
  const dot = (az, el, color) => {
    if (az === null || el === null || az === undefined || el === undefined) return;
    g.fillStyle = color;
    g.beginPath(); g.arc(x(az), y(Math.max(-30, el)), 5, 0, 2 * Math.PI); g.fill();
  };
  if (s.sky.reference) dot(s.sky.reference.azimuth, s.sky.reference.elevation, '#1565c0');
  dot(s.firmware.A, s.firmware.H, '#d84315');
}

// A shaft angle in degrees, 0 at the top, clockwise.
function drawDial(canvas, degrees) {
  const g = canvas.getContext('2d');
  const r = canvas.width / 2 - 8, cx = canvas.width / 2, cy = canvas.height / 2;
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = '#888';
  g.lineWidth = 2;
  g.beginPath(); g.arc(cx, cy, r, 0, 2 * Math.PI); g.stroke();
  for (let d = 0; d < 360; d += 30) {
    const a = (d - 90) * Math.PI / 180;
    g.beginPath(); g.moveTo(cx + Math.cos(a) * (r - 6), cy + Math.sin(a) * (r - 6));
    g.lineTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r); g.stroke();
  }
  if (degrees === null || degrees === undefined) return;
  const a = (degrees - 90) * Math.PI / 180;
  g.strokeStyle = '#d84315';
  g.lineWidth = 4;
  g.beginPath(); g.moveTo(cx, cy); g.lineTo(cx + Math.cos(a) * (r - 10), cy + Math.sin(a) * (r - 10)); g.stroke();
}

// The last seconds of the pins' changes: one lane per pin, high up, low down, released mid.
function drawEdges(s) {
  const canvas = $('edges');
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height, left = 40;
  g.clearRect(0, 0, w, h);
  const now = s.time.virtual_s, span = 10;
  const lanes = s.pins.filter((p) => p.mode.startsWith('output') || p.mode.startsWith('alt') || p.mode === 'analog');
  const laneHeight = Math.max(8, Math.min(24, (h - 14) / Math.max(1, lanes.length)));
  const x = (t) => left + ((t - (now - span)) / span) * (w - left - 4);
  const levelY = (top, level) => top + (level === 'high' ? 2 : level === 'low' ? laneHeight - 4 : laneHeight / 2);
  g.font = '10px sans-serif';
  lanes.forEach((pin, i) => {
    const top = i * laneHeight;
    g.fillStyle = '#444';
    g.fillText(pin.name, 2, top + laneHeight / 2 + 3);
    const changes = s.edges.filter((e) => e.pin === pin.name).sort((a, b) => a.t - b.t);
    g.strokeStyle = '#2e7d32';
    g.lineWidth = 1.5;
    g.beginPath();
    let t0 = now - span, level = changes.length ? null : pin.level;
    for (const change of changes) {
      if (level !== null) { g.moveTo(x(t0), levelY(top, level)); g.lineTo(x(change.t), levelY(top, level)); g.lineTo(x(change.t), levelY(top, change.level)); }
      t0 = change.t; level = change.level;
    }
    if (level !== null) { g.moveTo(x(t0), levelY(top, level)); g.lineTo(x(now), levelY(top, level)); }
    g.stroke();
  });
  g.fillStyle = '#666';
  g.fillText('-' + span + ' s', left, h - 2);
  g.fillText('now', w - 24, h - 2);
}

function wire() {
  for (const button of document.querySelectorAll('#speeds button')) {
    button.addEventListener('click', () => send({ type: 'speed', value: button.dataset.speed }));
  }
  $('skip').addEventListener('change', () => send({ type: 'skip', on: $('skip').checked }));
  $('pause').addEventListener('click', () => send({ type: 'pause' }));
  $('resume').addEventListener('click', () => send({ type: 'resume' }));
  $('run-midnight').addEventListener('click', () => send({ type: 'run_to', at: 'midnight' }));
  $('run-to').addEventListener('click', () => {
    const seconds = Number($('run-to-seconds').value);
    if (Number.isFinite(seconds)) send({ type: 'run_to', seconds });
  });
  $('reset-system').addEventListener('click', () => send({ type: 'reset', kind: 'system' }));
  $('reset-power').addEventListener('click', () => send({ type: 'reset', kind: 'power' }));
  [1, 2].forEach((n) => {
    const slider = $('slider' + n);
    slider.addEventListener('input', () => {
      const channel = Number($('ch' + n).textContent);
      state.sliderSent[n] = Number(slider.value);
      send({ type: 'adc', channel, counts: Number(slider.value) });
    });
  });
  const addWatch = () => {
    const expr = $('watch-expr').value.trim();
    if (expr) send({ type: 'watch_add', expr });
  };
  $('watch-add').addEventListener('click', addWatch);
  $('watch-expr').addEventListener('keydown', (e) => { if (e.key === 'Enter') addWatch(); });
  $('peripheral').addEventListener('change', () => send({ type: 'registers', peripheral: $('peripheral').value }));
}

window.addEventListener('DOMContentLoaded', () => { wire(); connect(); });
