/*
 * Hands out empty step lists, each created on its first call.
 */
#include "bootable/BuildStep.h"

const StepList &StepsFor104() { static const StepList s; return s; }
const StepList &StepsFor105() { static const StepList s; return s; }
const StepList &StepsFor107() { static const StepList s; return s; }
