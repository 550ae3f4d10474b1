/** The small upper-case heading above a section of the right block. */
export default function SectionHeading({ children, rule = true }) {
  return (
    <div className="flex items-center gap-2 px-1 text-sm font-bold uppercase tracking-widest text-slate-400 dark:text-slate-500">
      {rule && <span className="w-4 h-px bg-slate-300 dark:bg-slate-700" />}
      <span>{children}</span>
    </div>
  );
}
