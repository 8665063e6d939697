// SPDX-License-Identifier: GPL-2.0
/*
 * A GPIO chip for the emulated PC's tests only: eight lines ("LAMP0".."LAMP7", or fewer
 * with lines=N) whose values read back, a log of every value the lines were given, and
 * a switch that removes the chip while it is in use, as an unplugged bridge would be.
 *   /sys/module/bairo_testgpio/parameters/writes   the lines' byte after each of the last
 *                                                  1024 set calls; a write clears it
 *   /sys/module/bairo_testgpio/parameters/remove  write anything to remove the chip
 * A chip removed while lines are requested keeps the module loaded until the next boot
 * (the kernel does not put the module reference of such lines).
 */
#include <linux/gpio/driver.h>
#include <linux/module.h>
#include <linux/mutex.h>

#define MAX_LINES 8
#define LOG_LENGTH 1024

static unsigned int lines = MAX_LINES;
module_param(lines, uint, 0444);

static DEFINE_MUTEX(lock);
static unsigned long values;
static unsigned long outputs;
static u8 written[LOG_LENGTH];
static unsigned int writes;
static bool present;

static const char *const names[MAX_LINES] = {"LAMP0", "LAMP1", "LAMP2", "LAMP3",
					     "LAMP4", "LAMP5", "LAMP6", "LAMP7"};

static void log_values(void)
{
	written[writes % LOG_LENGTH] = (u8)values;
	writes++;
}

static int get(struct gpio_chip *chip, unsigned int offset)
{
	return !!(values & BIT(offset));
}

static void set_multiple(struct gpio_chip *chip, unsigned long *mask, unsigned long *bits)
{
	mutex_lock(&lock);
	values = (values & ~*mask) | (*bits & *mask);
	log_values();
	mutex_unlock(&lock);
}

static void set(struct gpio_chip *chip, unsigned int offset, int value)
{
	unsigned long mask = BIT(offset), bits = value ? BIT(offset) : 0;

	set_multiple(chip, &mask, &bits);
}

static int get_direction(struct gpio_chip *chip, unsigned int offset)
{
	return (outputs & BIT(offset)) ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int direction_input(struct gpio_chip *chip, unsigned int offset)
{
	outputs &= ~BIT(offset);
	return 0;
}

static int direction_output(struct gpio_chip *chip, unsigned int offset, int value)
{
	outputs |= BIT(offset);
	set(chip, offset, value);
	return 0;
}

static struct gpio_chip chip = {
	.label = "bairo-test",
	.owner = THIS_MODULE,
	.base = -1,
	.names = names,
	.can_sleep = true,
	.get = get,
	.set = set,
	.set_multiple = set_multiple,
	.get_direction = get_direction,
	.direction_input = direction_input,
	.direction_output = direction_output,
};

static int show_writes(char *buffer, const struct kernel_param *kp)
{
	unsigned int at;
	int length = 0;

	mutex_lock(&lock);
	for (at = writes > LOG_LENGTH ? writes - LOG_LENGTH : 0; at < writes; at++)
		length += scnprintf(buffer + length, PAGE_SIZE - length, "%02x%s",
				    written[at % LOG_LENGTH], at + 1 < writes ? " " : "\n");
	mutex_unlock(&lock);
	return length;
}

static int clear_writes(const char *value, const struct kernel_param *kp)
{
	mutex_lock(&lock);
	writes = 0;
	mutex_unlock(&lock);
	return 0;
}

static const struct kernel_param_ops writes_ops = {.get = show_writes, .set = clear_writes};
module_param_cb(writes, &writes_ops, NULL, 0644);

static int remove_chip(const char *value, const struct kernel_param *kp)
{
	if (present)
		gpiochip_remove(&chip);
	present = false;
	return 0;
}

static const struct kernel_param_ops remove_ops = {.set = remove_chip};
module_param_cb(remove, &remove_ops, NULL, 0200);

static int __init testgpio_init(void)
{
	int error;

	chip.ngpio = clamp(lines, 1U, (unsigned int)MAX_LINES);
	error = gpiochip_add_data(&chip, NULL);
	present = !error;
	return error;
}

static void __exit testgpio_exit(void)
{
	remove_chip(NULL, NULL);
}

module_init(testgpio_init);
module_exit(testgpio_exit);
MODULE_LICENSE("GPL");
