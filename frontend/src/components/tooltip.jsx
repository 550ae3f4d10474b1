import { useState } from 'react';

/**
 * A hover bubble under its trigger. The bubble lives inside the wrapper, so
 * moving the pointer from the trigger onto the bubble keeps it shown.
 */
export default function Tooltip({ children, text }) {
  const [visible, setVisible] = useState(false);
  return (
    <div className="relative inline-block" onMouseEnter={() => setVisible(true)} onMouseLeave={() => setVisible(false)}>
      {children}
      {visible && (
        <div
          role="tooltip"
          className="absolute top-full left-1/2 -translate-x-1/2 z-50 px-4 py-3 rounded-lg bg-slate-800 border border-white/10 shadow-xl whitespace-nowrap text-sm leading-relaxed text-gray-300"
        >
          {text}
          <div className="absolute top-full left-1/2 -translate-x-1/2 -mt-1 border-4 border-transparent border-t-slate-800" />
        </div>
      )}
    </div>
  );
}
