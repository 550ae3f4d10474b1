/**
 * Folds one progress event into the record shown. Events come from several
 * threads of the core and may arrive out of order, so counts never go down
 * and "saving" sticks once seen; everything else follows the latest event.
 */
export function mergeProgress(current, next) {
  if (!current) return next;
  return {
    ...next,
    current_frame: Math.max(current.current_frame, next.current_frame),
    scene_count: Math.max(current.scene_count, next.scene_count),
    status: current.status === 'saving' || next.status === 'saving' ? 'saving' : next.status,
  };
}
